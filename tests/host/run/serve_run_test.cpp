// A served run: what fronts ask for is done on the frame they name, and all of them are told.
#include "run/serve_run.h"

#include <gtest/gtest.h>

#include <deque>

#include "base/host_error.h"
#include "live/frame_ring.h"

namespace host {
namespace {

/// Ten frames, or as many as wanted; some may be silence.
class ScriptedSource : public FrameSource {
 public:
  explicit ScriptedSource(long count) : count_(count) {}
  bool read(SourceFrame& frame) override {
    if (next_ >= count_) return false;
    frame = at(next_++);
    frame.noSignal = frame.index == silentAt;
    if (frame.noSignal) frame.bgr.release();
    return true;
  }
  SourceFrame at(long index) const {
    SourceFrame frame;
    frame.index = index;
    frame.time_s = 0.04 * static_cast<double>(index);
    frame.bgr = cv::Mat(64, 96, CV_8UC3, cv::Scalar(90, 90, 90));
    frame.live.emplace();
    frame.live->capturedAt = 100.0 + frame.time_s;
    frame.live->dropped = 2;
    return frame;
  }
  double fps() const override { return 25.0; }
  long expected() const override { return count_; }

  long silentAt = -1;

 private:
  long count_;
  long next_ = 0;
};

/// Asks for what the test says after the frame that it says, and remembers what it is told.
class ScriptedFront : public Front {
 public:
  void begin(const RunInfo& info) override { told.push_back("begin " + std::to_string(info.frameSize.width)); }
  void describe(SourceFrame& frame) override {
    frame.live->camera["hfov_deg"] = 60.0;
    described.push_back(frame.live->capturedAt);
  }
  void judged(const SourceFrame& frame, std::vector<CallRecord>& records) override {
    for (CallRecord& record : records) record.gimbal = GimbalNote{{}, {}, "frame " + std::to_string(frame.index)};
  }
  void frame(const SourceFrame& frame, const std::vector<CallRecord>& records) override {
    last_ = frame.index;
    std::string line = "frame " + std::to_string(frame.index);
    for (const CallRecord& record : records) line += " " + record.target + "@" + std::to_string(record.box->x);
    told.push_back(line);
    if (!records.empty()) notes.push_back(records.front().gimbal->state);
  }
  void silence(const SourceFrame& frame, const std::vector<CallRecord>& records) override {
    last_ = frame.index;
    told.push_back("silence, " + std::to_string(records.size()));
  }
  void restarted(const CallRecord& record) override {
    told.push_back("start " + record.target + " on " + std::to_string(record.frame));
    startNotes.push_back(record.gimbal->state);
  }
  void stopped(const std::string& target) override { told.push_back("stop " + target); }
  void end() override { told.push_back("end"); }
  std::vector<FrontCommand> takeCommands() override {
    std::vector<FrontCommand> due;
    for (auto& [after, command] : wishes) {
      if (after != last_) continue;
      command.answer = [this](const FrontAnswer& answer) { answers.push_back(answer); };
      due.push_back(command);
    }
    return due;
  }

  std::deque<std::pair<long, FrontCommand>> wishes;
  std::vector<std::string> told;
  std::vector<std::string> notes;
  std::vector<std::string> startNotes;
  std::vector<double> described;
  std::vector<FrontAnswer> answers;

 private:
  long last_ = -1;
};

FrontCommand box(const std::string& target, std::optional<long> frame = std::nullopt, int x = 10) {
  FrontCommand command;
  command.kind = FrontCommand::Kind::Box;
  command.target = target;
  command.box = {x, 20, 16, 16};
  command.frame = frame;
  return command;
}

FrontCommand simply(FrontCommand::Kind kind, const std::string& target = "") {
  FrontCommand command;
  command.kind = kind;
  command.target = target;
  return command;
}

/// The scripted plug-in moves its box by one pixel to the right with every update().
class ServeRunTest : public ::testing::Test {
 protected:
  ServeResult run(const std::vector<Front*>& fronts) {
    PastFrames past;
    past.kept.find = [this](long index) {
      return index >= 0 && index >= oldest_ ? std::optional<SourceFrame>(source_.at(index)) : std::nullopt;
    };
    past.kept.after = [this](long index) {
      std::vector<SourceFrame> later;
      for (long i = index + 1; i < 10; ++i) later.push_back(source_.at(i));  // also some that nobody has read yet
      return later;
    };
    past.kept.range = [this] { return std::pair<long, long>(oldest_, 9); };
    return runServe(source_, past, library_, run_, {}, fronts);
  }

  PluginLibrary library_{CSRT_FAKE_PLUGIN};
  ScriptedSource source_{8};
  ServeRun run_;
  ScriptedFront front_;
  long oldest_ = 0;
};

TEST_F(ServeRunTest, RunsWithoutATargetUntilOneIsStarted) {
  front_.wishes = {{2, box("")}};
  const ServeResult result = run({&front_});
  const std::vector<std::string> expected = {"begin 96",
                                             "frame 0",
                                             "frame 1",
                                             "frame 2",
                                             "start target on 2",
                                             "frame 3 target@11",
                                             "frame 4 target@12",
                                             "frame 5 target@13",
                                             "frame 6 target@14",
                                             "frame 7 target@15",
                                             "end"};
  EXPECT_EQ(front_.told, expected);
  EXPECT_EQ(result.frames, 8);
  EXPECT_EQ(result.dropped, 16);
  ASSERT_EQ(front_.answers.size(), 1u);
  EXPECT_TRUE(front_.answers[0].done);
  EXPECT_EQ(front_.startNotes, std::vector<std::string>{"frame 2"}) << "a start is judged before it is told";
  EXPECT_EQ(front_.notes.front(), "frame 3");
}

TEST_F(ServeRunTest, StartsOnTheFrameThatIsNamedAndCatchesUp) {
  front_.wishes = {{5, box("car", 2)}};
  run({&front_});
  ASSERT_EQ(front_.answers.size(), 1u);
  EXPECT_EQ(front_.answers[0].caughtUp, 3u) << "frames 3, 4 and 5, and none that is not there yet";
  EXPECT_EQ(front_.answers[0].record->frame, 2);
  EXPECT_EQ(front_.told[7], "start car on 2");
  EXPECT_EQ(front_.told[8], "frame 6 car@14");
}

TEST_F(ServeRunTest, CatchingUpLeadsOnlyTheTargetThatWasStarted) {
  front_.wishes = {{1, box("first")}, {5, box("second", 2, 40)}};
  run({&front_});
  EXPECT_EQ(front_.told.at(9), "frame 6 first@15 second@44");
}

TEST_F(ServeRunTest, AFrameThatIsGoneIsRefusedWithThoseThatAreKept) {
  oldest_ = 3;
  front_.wishes = {{5, box("car", 2)}};
  run({&front_});
  ASSERT_EQ(front_.answers.size(), 1u);
  EXPECT_FALSE(front_.answers[0].done);
  EXPECT_EQ(front_.answers[0].why, "frame 2 is not kept; kept are 3 to 9");
  EXPECT_EQ(front_.told.back(), "end");
}

TEST_F(ServeRunTest, StopsOneOrAll) {
  front_.wishes = {{0, box("a")},
                   {0, box("b", std::nullopt, 40)},
                   {2, simply(FrontCommand::Kind::Stop, "a")},
                   {3, simply(FrontCommand::Kind::Stop, "nobody")},
                   {4, simply(FrontCommand::Kind::Stop)}};
  run({&front_});
  const auto has = [this](const std::string& line) {
    return std::find(front_.told.begin(), front_.told.end(), line) != front_.told.end();
  };
  EXPECT_TRUE(has("frame 3 b@43"));
  EXPECT_TRUE(has("stop b"));
  EXPECT_TRUE(has("frame 5"));
  ASSERT_EQ(front_.answers.size(), 5u);
  EXPECT_FALSE(front_.answers[3].done);
  EXPECT_EQ(front_.answers[3].why, "there is no target 'nobody'");
  EXPECT_TRUE(front_.answers[4].done);
}

TEST_F(ServeRunTest, ARefusedBoxIsAnsweredAndTheRunGoesOn) {
  front_.wishes = {{1, box("car", std::nullopt, 500)}, {3, box("car")}};
  run({&front_});
  ASSERT_EQ(front_.answers.size(), 2u);
  EXPECT_FALSE(front_.answers[0].done);
  EXPECT_FALSE(front_.answers[0].why.empty());
  EXPECT_TRUE(front_.answers[1].done);
  EXPECT_EQ(front_.told[front_.told.size() - 2], "frame 7 car@14");
}

TEST_F(ServeRunTest, EveryFrontIsToldWhoeverAsked) {
  ScriptedFront other;
  front_.wishes = {{0, box("")}};
  other.wishes = {{4, simply(FrontCommand::Kind::End)}};
  run({&front_, &other});
  EXPECT_EQ(front_.told, other.told);
  EXPECT_EQ(other.told[other.told.size() - 2], "frame 4 target@14");
}

TEST_F(ServeRunTest, SilenceIsToldAndCommandsStillHeard) {
  source_.silentAt = 3;
  front_.wishes = {{0, box("")}, {3, simply(FrontCommand::Kind::Stop)}};
  run({&front_});
  EXPECT_EQ(front_.told[5], "silence, 1");
  EXPECT_EQ(front_.told[6], "stop target");
  EXPECT_EQ(front_.told[7], "frame 4");
}

TEST_F(ServeRunTest, TheVideoDelayMovesTheTimeOfCapture) {
  run_.videoDelay_s = 0.25;
  run({&front_});
  EXPECT_NEAR(front_.described.front(), 99.75, 1e-9);
}

TEST_F(ServeRunTest, ASourceWithoutAFrameIsSaid) {
  ScriptedSource none(0);
  run_.sourceName = "rtsp://user:secret@127.0.0.1/x";
  try {
    runServe(none, {}, library_, run_, {}, {&front_});
    FAIL() << "nothing was thrown";
  } catch (const HostError& error) {
    EXPECT_EQ(error.code(), ExitCode::Source);
  }
  EXPECT_TRUE(front_.told.empty());
}

}  // namespace
}  // namespace host
