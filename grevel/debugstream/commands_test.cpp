/*
 * Drives the debug console through string streams and compares what it writes with expected text.
 * Transcript runs a whole session: it attaches a registry, lets the reader reach the end of its
 * input, cancels the context and returns the output once the command loop has stopped. A registry
 * attaches to streams once, so each session needs a new one. FakeWindow passes moves and
 * full-screen changes on to a test-shell window and counts scene skips and quits. The renderable
 * registry and std::cout belong to the whole process, so the tests that touch them restore them at
 * the end.
 */
#include "grevel/debugstream/commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "grevel/debugtools/renderable.h"
#include "grevel/event/bus.h"
#include "grevel/event/caller.h"
#include "grevel/grevelerr/errors.h"
#include "grevel/mouse/event.h"
#include "grevel/render/sprite.h"
#include "grevel/shell/testshell/testshell.h"

namespace grevel::debugstream {
namespace {

// A window as the console sees it, acting on a test-shell window.
class FakeWindow : public window::Window {
 public:
  FakeWindow() : bus(&callers) {
    shell = *screen.NewWindow(shell::screen::NewWindowGenerator({shell::screen::Dimensions(640, 480)}));
  }
  // Must agree with the size given to the generator in the constructor: "move" with two arguments
  // takes its width and height from here.
  intgeom::Point2 Bounds() const override { return {640, 480}; }
  event::Handler& EventHandler() override { return bus; }
  void GoToScene(std::string_view) override { skips++; }
  base::Result<void> HideCursor() override { return base::Ok(); }
  bool InFocus() const override { return true; }
  base::Result<void> MoveWindow(int64_t x, int64_t y, int64_t w, int64_t h) override {
    return shell->MoveWindow(x, y, w, h);
  }
  void NextScene() override { skips++; }
  void Quit() override { quits++; }
  base::Result<void> SetBorderless(bool on) override { return shell->SetBorderless(on); }
  base::Result<void> SetFullScreen(bool on) override { return shell->SetFullScreen(on); }
  base::Result<void> SetIcon(const render::Image&) override { return base::Ok(); }
  base::Result<void> SetTitle(std::string_view) override { return base::Ok(); }
  base::Result<void> SetTopMost(bool) override { return base::Ok(); }
  void SetViewport(intgeom::Point2 p) override { vp = p; }
  void SetViewportBounds(intgeom::Rect2) override {}
  void ShiftViewport(intgeom::Point2) override {}
  intgeom::Point2 Viewport() const override { return vp; }

  shell::testshell::Window& Shell() { return *screen.LastWindow(); }

  // Declared before the bus, which is given its address, so that it is built first and destroyed
  // last.
  event::CallerMap callers;
  event::Bus bus;
  shell::testshell::Screen screen;
  std::shared_ptr<shell::screen::Window> shell;
  // Both offsets differ from zero, so a mouse position that left out the viewport would show up in
  // the expected text.
  intgeom::Point2 vp{5, 7};
  // Atomic because commands change them on the console's task while the test reads them from its
  // own thread.
  std::atomic<int> quits{0}, skips{0};
};

// Runs the console over the input until its end, then ends its context; the whole output.
std::string Transcript(ScopedCommands& reg, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  auto [ctx, cancel] = task::WithCancel(task::Context::Background());
  reg.AttachToStream(ctx, in, out);
  // Cancelling before the input has ended could stop the loop with lines still unanswered.
  reg.InputEnded().Wait();
  cancel();
  // The loop writes to the local stream until it stops, its farewell included, so the text may be
  // read, and the streams destroyed, only after this.
  reg.Stopped().Wait();
  return out.str();
}

const std::string kHelp =
    "help <scopeID> to see commands linked to a given window\n"
    "Active Scopes: [0]\n"
    "Current Assumed Scope: 0\n"
    "General Commands:\n"
    "  fade: fade the specified renderable by the given int if given. Renderable must be registered in "
    "debugtools\n"
    "  help\n"
    "  scope: provide a scopeID to use commands without a scopeID prepended\n"
    "\n";
// Has no line end, and closes each transcript because Transcript always cancels the context.
const std::string kStop = "stopping debugstream";

TEST(Console, GeneralCommandTranscripts) {
  struct Case {
    const char* name;
    std::string input, want;
  };
  const std::string fadeText = grevelerr::InsufficientInputs{1, "arguments"}.Error();
  // Two cases rest on derived values. For "hlep" the scores are 0.832 for help, about 0.51 for
  // scope and 0 for fade, so the 0.4 cut-off leaves two suggestions, best first. 99999999999 does
  // not fit 32 bits and so does not read cleanly: it is taken as a command name, while the message
  // shows the nearest limit, 2147483647, as the scope.
  const Case cases[] = {
      {"help", "help\n", kHelp},
      {"names match lower-cased", "HELP\r\n", kHelp},
      {"last line without an end", "help", kHelp},
      {"blank lines do nothing", "\n   \t\n", ""},
      {"misspelt", "hlep\n",
       "Unknown command 'hlep' for scopeID 0 see correct usage via help or help 0\n"
       "Did you mean one of the following?\n  help\n  scope\n"},
      {"nothing close", "zzz\n",
       "Unknown command 'zzz' for scopeID 0 see correct usage via help or help 0\n"},
      {"unknown scope prefix", "7\n", "unknown scopeID 7\n"},
      {"scope prefix of scope 0", "0 help\n", kHelp},
      {"inactive scope", "scope 3\nscope\n",
       "inactive scope 3\nassume scope requires a scopeID\nActive Scopes: [0]\n"},
      {"scope not a number", "scope x1\n",
       "assume scope <scopeID> expects a valid int32 scope\nyou provided \"x1\" which errored with parsing "
       "\"x1\": "
       "invalid syntax\n"},
      {"out of range number as command", "99999999999 help\n",
       "Unknown command '99999999999' for scopeID 2147483647 see correct usage via help or help "
       "2147483647\n"},
      {"help of a name", "help 0 scope\n",
       "help <scopeID> to see commands linked to a given window\nActive Scopes: [0]\nCurrent Assumed Scope: "
       "0\n"
       "Registered Instances of scope\n  scope0 scope: provide a scopeID to use commands without a scopeID "
       "prepended\n"},
      {"help of a missing name", "help nope\n",
       "help <scopeID> to see commands linked to a given window\nActive Scopes: [0]\nCurrent Assumed Scope: "
       "0\n"
       "Registered Instances of nope\n  Warning scope '0' did not have the specified command \"nope\"\n"},
      {"help of an inactive scope", "help 9\n",
       "inactive scope 9 see correct usage by using help without the scope\n"},
      {"fade without a name", "fade\n", fadeText + "\n"},
  };
  for (const auto& c : cases) {
    // A new registry for each case, since a second attach would do nothing and an assumed scope
    // would carry over.
    ScopedCommands reg;
    EXPECT_EQ(Transcript(reg, c.input), c.want + kStop) << c.name;
  }
}

TEST(Console, ScopePrefixesAndWindowCommandsOnTheTestShell) {
  ScopedCommands reg;
  FakeWindow w;
  reg.AddDefaultsForScope(7, w);
  EXPECT_EQ(reg.AssumedScope(), 7);
  // Scope 7 is the assumed one here, so lines with and without the prefix reach the same window.
  // Only the lone "7", the move with one coordinate, "scope 0" and the help leave text; the other
  // commands answer with an empty string. The move error is written without an added line end, so
  // "assumed scope 0" follows it directly.
  std::string out = Transcript(reg,
                               "7\n"
                               "fullscreen OFF\n"
                               "7 move 10\n"
                               "move 10 20\n"
                               "7 skip-scene\n"
                               "QUIT\n"
                               "scope 0\n"
                               "help 7\n");
  const std::string moveText = grevelerr::InsufficientInputs{2, "coordinates"}.Error();
  EXPECT_EQ(
      out,
      "only provided scopeID 7 without command\n" + moveText +
          "assumed scope 0\n"
          "Current Assumed Scope: 0\n"
          "General Commands:\n"
          "  fade: fade the specified renderable by the given int if given. Renderable must be registered "
          "in debugtools\n  help\n  scope: provide a scopeID to use commands without a scopeID prepended\n\n"
          "Current Window Commands:\n"
          "  fullscreen: specify off 'fullscreen off' to exit fullscreen\n"
          "  mouse-details: the mext mouse click on the given window will print the cursor's location\n"
          "  move\n  quit: close the given window\n  skip-scene\n\n" +
          kStop);
  // «fullscreen OFF» turned full screen on: arguments keep their case.
  EXPECT_TRUE(w.Shell().IsFullScreen());
  EXPECT_EQ(w.skips.load(), 1);
  EXPECT_EQ(w.quits.load(), 1);
  // «move 10 20» kept the window's logical size.
  EXPECT_EQ(w.Shell().Position(), (intgeom::Point2(10, 20)));
}

TEST(Console, RegistrationRefusesTakenNamesUnlessForced) {
  ScopedCommands reg;
  auto op = [](const std::vector<std::string>&) { return std::string("first\n"); };
  ASSERT_TRUE(reg.AddCommand({"quit", 3, op, "", false}).ok());
  // "Quit" collides with "quit" because names are compared lower-cased; the error still quotes the
  // name as it was passed in.
  auto again = reg.AddCommand(
      {"Quit", 3, [](const std::vector<std::string>&) { return std::string("x"); }, "", false});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Message(), (grevelerr::ExistingElement{"Quit", "string", false}.Error()));
  // The refused registration leaves scope 3 listed once.
  EXPECT_EQ(reg.Scopes(), (std::vector<int32_t>{0, 3}));
  ASSERT_TRUE(
      reg.AddCommand(
             {"Quit", 3, [](const std::vector<std::string>&) { return std::string("second\n"); }, "", true})
          .ok());
  // The forced command has replaced the first one, and is found by its lower-cased name although
  // it was registered as "Quit".
  EXPECT_EQ(Transcript(reg, "3 quit\n"), "second\n" + kStop);
  reg.RemoveScope(3);
  EXPECT_EQ(reg.Scopes(), (std::vector<int32_t>{0}));
  EXPECT_TRUE(reg.CommandsInScope(3, true).empty());
}

TEST(Console, AttachesOnceAndStopsReadingAtAnOverlongLine) {
  ScopedCommands reg;
  // The second line is one byte over the limit, so reading ends there: neither it nor the valid
  // "help" behind it gets an answer.
  std::istringstream in("help 5\n" + std::string(kMaxLine + 1, 'a') + "\nhelp\n");
  std::ostringstream out;
  auto [ctx, cancel] = task::WithCancel(task::Context::Background());
  reg.AttachToStream(ctx, in, out);
  std::istringstream other("help\n");
  std::ostringstream otherOut;
  reg.AttachToStream(ctx, other, otherOut);
  reg.InputEnded().Wait();
  // The reader has stopped; the loop keeps running until its context ends.
  EXPECT_FALSE(reg.Stopped().IsClosed());
  cancel();
  reg.Stopped().Wait();
  EXPECT_EQ(out.str(), "inactive scope 5 see correct usage by using help without the scope\n" + kStop);
  EXPECT_EQ(otherOut.str(), "");
  // A read position still at 0 shows that the second stream was never touched, not merely left
  // unanswered.
  EXPECT_EQ(other.tellg(), 0);
}

TEST(Console, FadeAnswersForUnknownAndUnfilterableValuesAndFadesSprites) {
  // The registry is the whole program's: an earlier test (or this one, repeated) may have filled it.
  debugtools::forgetDebugRenderables();
  {
    ScopedCommands reg;
    // With nothing registered, the list of possible inputs is an empty pair of quotes.
    EXPECT_EQ(Transcript(reg, "fade ghost\n"),
              "Could not fade input ghost\nPossible inputs are ''\n" + kStop);
  }
  render::Image img(2, 2);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 2; x++) img.Set(x, y, {255, 0, 0, 255});
  auto sprite = render::NewSprite(0, 0, std::make_shared<const render::Image>(img));
  debugtools::RegisterDebugRenderable("blob", sprite);
  // A colour box is registered and listed but cannot be faded, so it gets the same answer as an
  // unknown name.
  debugtools::RegisterDebugRenderable("text", render::NewColorBoxR(2, 2, {1, 2, 3, 255}));
  ScopedCommands reg;
  std::string out = Transcript(reg, "fade blob 128\nfade text\n");
  EXPECT_EQ(out, "Could not fade input text\nPossible inputs are 'blob, text'\n" + kStop);
  // Fading by 128 takes 255 down to 127 in red and alpha alike; the successful fade itself writes
  // nothing.
  EXPECT_EQ(sprite->GetRGBA()->At(0, 0), (render::Pixel{127, 0, 0, 127}));
  debugtools::forgetDebugRenderables();
}

TEST(Console, JaroDecreasedTable) {
  struct Case {
    const char* typed;
    const char* candidate;
    double want;
  };
  // Traced for "hlep" against "help": the window is 0, so only h and p pair up, giving (2/4 + 2/4
  // + 1) / 3 = 0.667. Two hits in the first four bytes raise it by 1.2 and the candidate's length
  // by 1.04, which makes 0.832. Against "scope" only p pairs, one hit is too few for the first
  // raise, and just the 1.05 for length applies.
  const Case cases[] = {
      {"hlep", "help", 0.832},
      {"hlep", "scope", (0.25 + 0.2 + 1.0) / 3 * 1.05},
      {"hlep", "fade", 0},
      {"", "help", 0},
      {"help", "help", 1},
      // Window 1 for a one-byte word: the byte may sit one place off.
      {"e", "he", (1.0 + 0.5 + 1.0) / 3 * 1.1 * 1.02},
      // A two-byte character advances the walk by two; only its first byte is compared.
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 1},
      {"\xC3\xA9x", "\xC3\xA9y", (1.0 / 3 + 1.0 / 3 + 1.0) / 3 * 1.1 * 1.03},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(jaroDecreased(c.typed, c.candidate), c.want, 1e-12) << c.typed << " / " << c.candidate;
  }
  // Window 2: every letter of "abcdefg" finds its partner in "cbadefgh" within two places.
  double j = (7.0 / 7 + 7.0 / 8 + 1.0) / 3;
  // The base score is about 0.958, which passes 1 with the length factor of 1.08 alone, so the
  // value expected here is the cap.
  EXPECT_NEAR(jaroDecreased("abcdefg", "cbadefgh"), std::min(1.0, j * 1.2 * 1.08), 1e-12);
  // With window 0 the same transposition in a short word misses.
  EXPECT_NEAR(jaroDecreased("abc", "cba"), (1.0 / 3 + 1.0 / 3 + 1.0) / 3 * 1.1 * 1.03, 1e-12);
}

TEST(Console, MouseDetailsReportsOneRelease) {
  ScopedCommands reg;
  FakeWindow w;
  reg.AddDefaultsForScope(2, w);
  std::ostringstream captured;
  // MouseDetails prints to std::cout, not to the console's stream, so its text has to be caught
  // here.
  auto* old = std::cout.rdbuf(captured.rdbuf());
  std::string out = Transcript(reg, "mouse-details\n");
  for (double x : {3.75, 50.0}) {
    auto me = std::make_shared<mouse::Event>();
    me->Point2 = floatgeom::Point2(x, 1.5);
    // Waiting lets the first release finish, and ask for its unbinding, before the second is sent;
    // the release at 50 must print nothing.
    event::TriggerOn<mouse::EventPtr>(w.bus, mouse::Release, me).Wait();
  }
  // Put back before captured goes out of scope, or std::cout would be left with a dangling buffer.
  std::cout.rdbuf(old);
  EXPECT_EQ(out, kStop);
  // The viewport of 5, 7 plus the truncated 3.75 and 1.5 gives 8 and 8. No second line follows, as
  // no space lies under the point.
  EXPECT_EQ(captured.str(), "Mouse at: 8 8 rel: 3.75 1.5\n");
}

TEST(Console, RegistrationScopeRemovalAndCommandsAtOnce) {
  ScopedCommands reg;
  std::string input;
  // The misspelt half sends the command loop into the suggestion search while the threads below
  // change the tables it walks.
  for (int i = 0; i < 200; i++) input += (i % 2 ? "help\n" : "hlep\n");
  std::istringstream in(input);
  std::ostringstream out;
  auto [ctx, cancel] = task::WithCancel(task::Context::Background());
  reg.AttachToStream(ctx, in, out);
  std::vector<std::thread> ts;
  for (int t = 0; t < 3; t++) {
    ts.emplace_back([&reg, t] {
      for (int i = 0; i < 200; i++) {
        int32_t scope = 10 + t;
        (void)reg.AddCommand({"cmd" + std::to_string(i), scope,
                              [](const std::vector<std::string>&) { return ""; }, "", false});
        // Every twentieth round deletes the thread's own scope, so later registrations must create
        // its table afresh.
        if (i % 20 == 0) reg.RemoveScope(scope);
        (void)reg.CommandsInScope(scope, true);
        (void)reg.suggestForCandidate(4, "cmd1");
      }
    });
  }
  for (auto& t : ts) t.join();
  reg.InputEnded().Wait();
  cancel();
  reg.Stopped().Wait();
  // Only a fragment is checked: the scopes that help lists depend on how the threads interleave.
  EXPECT_NE(out.str().find("Did you mean"), std::string::npos);
}

}  // namespace
}  // namespace grevel::debugstream
