/*
 * Points the application's data folders into the temporary home and builds the list under test,
 * clearing the controller's raw pointer before the list behind it is destroyed.
 */
#include "tests/params/ParamsFixture.h"

#include "base/LocalAppInfo.h"

ParamsFixture::ParamsFixture()
{
    LocalAppInfo::getInstance().setDataRoots (home.folder().getChildFile ("Documents"),
                                              home.folder().getChildFile ("AppData"));
}

ParamsFixture::~ParamsFixture()
{
    controller.parameterList = nullptr;
    list.reset();
    LocalAppInfo::getInstance().setDataRoots ({}, {});
}

KFGParameterList& ParamsFixture::makeList()
{
    controller.parameterList = nullptr;
    // Destroyed before the next one is built; assigning alone would construct the new list while
    // the old one still lives.
    list.reset();
    list = std::make_unique<KFGParameterList> (processor, engine, controller);
    controller.parameterList = list.get();
    return *list;
}
