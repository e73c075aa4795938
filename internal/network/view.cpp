#include "internal/network/view.h"

namespace corv::network {

View::View() = default;
View::View(View&&) noexcept = default;
View& View::operator=(View&&) noexcept = default;
View::~View() = default;

}  // namespace corv::network
