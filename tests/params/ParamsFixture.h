#pragma once

#include "core/KGLocalPluginController.h"
#include "base/KSPluginExtAPI.h"
#include "engine/KSInstrument.h"
#include "params/KFGParameterList.h"
#include "tests/support/FakeProcessor.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <memory>

// A parameter list built the way the processor builds it, with the user's
// folders in a fresh temporary home.
class ParamsFixture : public ::testing::Test
{
protected:
    ParamsFixture();
    ~ParamsFixture() override;

    // Builds (again) the list; settings written before this are read.
    KFGParameterList& makeList();

    TemporaryHome home;
    FakeProcessor processor;
    KSAtomicIntArray channels { 5, 4, 3, 2, 1, 0 };
    KSInstrument engine { 1, 16384, nullptr, &processor, &channels };
    KGLocalPluginController controller { processor };
    std::unique_ptr<KFGParameterList> list;
};
