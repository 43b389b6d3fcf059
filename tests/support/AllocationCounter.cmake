# The heap-call counter the plain tests and the benchmarks share. It replaces
# the global operator new; it must stay visible so allocations made inside
# shared libraries reach it too.
if(NOT TARGET zuno_allocation_counter)
    add_library(zuno_allocation_counter STATIC
        ${CMAKE_CURRENT_LIST_DIR}/AllocationCounter.cpp ${CMAKE_CURRENT_LIST_DIR}/RunOnAudioThread.cpp)
    target_include_directories(zuno_allocation_counter PUBLIC ${CMAKE_SOURCE_DIR})
    set_target_properties(zuno_allocation_counter PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
endif()
