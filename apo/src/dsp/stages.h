#pragma once
// The voice stages of the chain, one state record each. Every stage is built for the chain's
// rate, works on one mono sample at a time, and allocates nothing after construction.

#include "apo/src/dsp/biquad.h"
#include "apo/src/dsp/click_suppressor.h"
#include "apo/src/dsp/de_esser.h"
#include "apo/src/dsp/hum/remover.h"
#include "apo/src/dsp/input_high_pass.h"
#include "apo/src/dsp/leveler.h"
#include "apo/src/dsp/mix.h"
#include "apo/src/dsp/peak_limiter.h"
#include "apo/src/dsp/plosive_reducer.h"
#include "apo/src/dsp/saturator.h"
#include "apo/src/dsp/tone_equalizer.h"
