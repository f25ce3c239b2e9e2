#pragma once
// Registering the calling thread with the multimedia class scheduler as a "Pro Audio" task, so
// that the worker is scheduled like the audio engine's own threads. Natively there is no such
// scheduler and both calls do nothing.

namespace tessaron::denoise::platform {

// A registration handle, or null when the thread could not be registered.
void* enter_pro_audio() noexcept;
// Ends a registration made by enter_pro_audio on this thread; null is ignored, a failure too.
void leave_pro_audio(void* registration) noexcept;

}  // namespace tessaron::denoise::platform
