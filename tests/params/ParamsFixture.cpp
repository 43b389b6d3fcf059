#include "tests/params/ParamsFixture.h"

#include "base/LocalAppInfo.h"

ParamsFixture::ParamsFixture()
{
    LocalAppInfo::getInstance().setDataRoots (home.folder().getChildFile ("Documents"),
                                              home.folder().getChildFile ("AppData"));
}

ParamsFixture::~ParamsFixture()
{
    list.reset();
    LocalAppInfo::getInstance().setDataRoots ({}, {});
}

KFGParameterList& ParamsFixture::makeList()
{
    list.reset();
    list = std::make_unique<KFGParameterList> (processor, engine, controller);
    return *list;
}
