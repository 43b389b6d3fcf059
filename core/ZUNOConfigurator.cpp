#include "core/ZUNOConfigurator.h"

void ZUNOConfigurator::setup (KSInstrument& e, KFGParameterList& p)
{
    engine = &e;
    parameters = &p;
}
