#include "st4sim/camera.h"

namespace st4sim {

void Camera::captureFrame() { sky_.render(frame_); }

std::vector<std::uint8_t> Camera::lineReply(std::uint8_t) { return {}; }

}  // namespace st4sim
