/*
 * Implements a Screen that stores one error and answers each of its three creation calls with it,
 * ignoring the arguments.
 */
#include "grevel/shell/errscreen/stub.h"

namespace grevel::shell::errscreen {
namespace {

class stub : public screen::Screen {
 public:
  explicit stub(base::Error err) : err_(std::move(err)) {}
  // Returning the member converts it to a failed Result and leaves it in place for later calls.
  base::Result<std::shared_ptr<screen::Image>> NewImage(screen::Point2) override { return err_; }
  base::Result<std::shared_ptr<screen::Texture>> NewTexture(screen::Point2) override { return err_; }
  base::Result<std::shared_ptr<screen::Window>> NewWindow(const screen::WindowGenerator&) override {
    return err_;
  }

 private:
  base::Error err_;
};

}  // namespace

std::unique_ptr<screen::Screen> Stub(base::Error err) { return std::make_unique<stub>(std::move(err)); }

}  // namespace grevel::shell::errscreen
