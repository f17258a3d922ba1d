// The night's figures for node_exporter's textfile collector: written whole
// after every real night, the last successful night's time carried over a
// night that failed.
#include "tools/batch/batch_fixture.h"

#include "tools/batch/batch_metrics.h"

#include <cmath>
#include <ctime>

namespace {

class BatchMetricsTest : public DemoBatchFixture {
  protected:
    // The value of a sample line ("name{label} value"), NAN when missing.
    double Sample(const std::string &text, const std::string &sample) {
        const std::string line = "\n" + sample + " ";
        const size_t at = ("\n" + text).find(line);
        return at == std::string::npos ? NAN : std::stod(text.substr(at + line.size() - 1));
    }
};

TEST_F(BatchMetricsTest, FiguresOfEachNightAndTheLastSuccessfulOne) {
    const std::vector<std::string> options = {"-q", "--metrics=night.prom"};
    const double before = static_cast<double>(std::time(nullptr));
    ASSERT_EQ(Batch(kJobs, options).exitStatus, 0);
    std::string text = ReadBytes(Work("night.prom"));
    EXPECT_NE(text.find("# TYPE preluxa_batch_exit_status gauge\n"), std::string::npos) << text;
    EXPECT_EQ(Sample(text, "preluxa_batch_exit_status"), 0);
    EXPECT_EQ(Sample(text, "preluxa_batch_jobs{result=\"ok\"}"), 2);
    EXPECT_EQ(Sample(text, "preluxa_batch_files{change=\"created\"}"), 2);
    EXPECT_EQ(Sample(text, "preluxa_batch_badges_refused"), 0);
    const double success = Sample(text, "preluxa_batch_last_success_time_seconds");
    EXPECT_GE(success, before - 1);
    EXPECT_EQ(success, Sample(text, "preluxa_batch_end_time_seconds"));
    EXPECT_GE(Sample(text, "preluxa_batch_duration_seconds"), 0);

    // A night with a failed job: its own figures, the last success kept.
    ProgramResult failed =
        Batch(std::string(kJobs) + "IDSTAMM NICHT-DA out/n.ids 1\n", options);
    ASSERT_EQ(failed.exitStatus, 1);
    text = ReadBytes(Work("night.prom"));
    EXPECT_EQ(Sample(text, "preluxa_batch_exit_status"), 1);
    EXPECT_EQ(Sample(text, "preluxa_batch_jobs{result=\"failed\"}"), 1);
    EXPECT_EQ(Sample(text, "preluxa_batch_files{change=\"unchanged\"}"), 2);
    EXPECT_EQ(Sample(text, "preluxa_batch_files{change=\"kept\"}"), 1);
    EXPECT_EQ(Sample(text, "preluxa_batch_last_success_time_seconds"), success);

    // A dry run is no night.
    Batch(kJobs, {"-q", "--dry-run", "--metrics=night.prom"});
    EXPECT_EQ(ReadBytes(Work("night.prom")), text);
}

// Without an earlier success, none is claimed.
TEST(BatchMetricsTextTest, NoLastSuccessUntilThereIsOne) {
    RunReport report;
    report.exitStatus = 1;
    const std::string text = MetricsText(report, -1);
    EXPECT_EQ(text.find("last_success"), std::string::npos);
    EXPECT_EQ(LastSuccessInMetrics(text), -1);
    EXPECT_EQ(LastSuccessInMetrics(MetricsText(report, 1765676412)), 1765676412);
}

} // namespace
