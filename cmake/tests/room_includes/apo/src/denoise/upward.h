#pragma once
// A denoiser header reaching up into the chain: the room check must refuse it.
#include "apo/src/denoise/denoise_types.h"
#include "apo/src/dsp/voice_chain.h"
