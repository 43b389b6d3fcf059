/*
 * Records what a placeholder model is given so that it can be read back; codes out of range are
 * dropped and read as 0.
 */
#include "amp/KSGuitarAmpModels.h"

void KSGuitarAmpStandIn::setParameter (int code, float value)
{
    if (code < 0 || code >= maxParameterCodes)
        return;
    parameters[(size_t) code] = value;
    lastCode = code;
}

void KSGuitarAmpStandIn::setStageValue (int parameterIndex, float value)
{
    lastStage = parameterIndex;
    lastStageValue = value;
}

float KSGuitarAmpStandIn::getParameter (int code) const noexcept
{
    return code >= 0 && code < maxParameterCodes ? parameters[(size_t) code] : 0.0f;
}
