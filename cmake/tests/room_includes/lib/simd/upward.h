#pragma once
// The vector lanes reaching up into the FFT: the room check must refuse it.
#include "lib/fft/real_fft.h"
