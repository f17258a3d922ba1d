/*
 * Turns a night's RunReport into a node_exporter textfile of gauges and writes it. MetricsText
 * counts the outcomes by result and by what each did to its download file, then emits each metric
 * with its HELP and TYPE lines through AddMetric. WriteMetricsFile chooses the last-success time:
 * this night's end when its exit status is 0, otherwise the value parsed back by
 * LastSuccessInMetrics from the file's previous content; with neither, that metric is left out.
 */
#include "tools/batch/batch_metrics.h"

#include "tools/batch/batch_changes.h"
#include "tools/view/view.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr char kLastSuccess[] = "preluxa_batch_last_success_time_seconds";

double UnixSeconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Fixed-point with the given decimals: 612.3041 with 3 gives "612.304", and times use 0 decimals,
// rounding to whole seconds.
std::string Value(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// One metric: its help and type lines, then a sample per label value (one
// without labels when `label` is empty).
void AddMetric(std::string *text, const char *name, const char *help,
               const std::vector<std::pair<std::string, std::string>> &samples,
               const char *label = "") {
    *text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
    for (const auto &[labelValue, value] : samples) {
        *text += name;
        if (*label != '\0') {
            *text += std::string("{") + label + "=\"" + labelValue + "\"}";
        }
        *text += " " + value + "\n";
    }
}

} // namespace

std::string MetricsText(const RunReport &report, double lastSuccessSeconds) {
    long long results[3] = {0, 0, 0}; // ok, failed, skipped
    long long files[4] = {0, 0, 0, 0}; // created, replaced, unchanged, kept
    for (const JobOutcome &outcome : report.outcomes) {
        // Any result other than JOB_OK and JOB_FAILED counts as skipped.
        ++results[outcome.result == JOB_OK ? 0 : outcome.result == JOB_FAILED ? 1 : 2];
        // The switch has no default: a target value not listed here is counted in no change.
        switch (outcome.target) {
        case TARGET_CREATED:
            ++files[0];
            break;
        case TARGET_REPLACED:
            ++files[1];
            break;
        case TARGET_UNCHANGED:
            ++files[2];
            break;
        case TARGET_KEPT:
            // A file handed on to the next job of its chain is no file yet.
            files[3] += outcome.handedOn ? 0 : 1;
            break;
        }
    }
    std::string text;
    AddMetric(&text, "preluxa_batch_start_time_seconds", "When the last night started.",
              {{"", Value(UnixSeconds(report.started), 0)}});
    AddMetric(&text, "preluxa_batch_end_time_seconds", "When the last night ended.",
              {{"", Value(UnixSeconds(report.ended), 0)}});
    AddMetric(&text, "preluxa_batch_duration_seconds", "How long the last night took.",
              {{"", Value(report.seconds, 3)}});
    AddMetric(&text, "preluxa_batch_exit_status",
              "The last night's exit status: 0 when every file is complete and right.",
              {{"", std::to_string(report.exitStatus)}});
    AddMetric(&text, "preluxa_batch_jobs", "The last night's jobs by result.",
              {{"ok", std::to_string(results[0])},
               {"failed", std::to_string(results[1])},
               {"skipped", std::to_string(results[2])}},
              "result");
    AddMetric(&text, "preluxa_batch_files",
              "What the last night's jobs did to their download files.",
              {{"created", std::to_string(files[0])},
               {"replaced", std::to_string(files[1])},
               {"unchanged", std::to_string(files[2])},
               {"kept", std::to_string(files[3])}},
              "change");
    AddMetric(&text, "preluxa_batch_badges_refused",
              "Badges the generator refused in the last night: in none of their files.",
              {{"", std::to_string(RefusedBadgesOf(report.outcomes).size())}});
    // A negative time means none is known, and the metric is then left out rather than written as
    // -1.
    if (lastSuccessSeconds >= 0) {
        AddMetric(&text, kLastSuccess, "When the last night that succeeded ended.",
                  {{"", Value(lastSuccessSeconds, 0)}});
    }
    return text;
}

double LastSuccessInMetrics(const std::string &text) {
    const std::string sample = std::string("\n") + kLastSuccess + " ";
    // The leading line feed lets a sample on the file's first line match too; the trailing blank
    // matches only the sample line, not the HELP and TYPE lines that begin with "# ". at then
    // indexes text at the value's first character after sample.size() - 1 more.
    const size_t at = ("\n" + text).find(sample);
    if (at == std::string::npos) {
        return -1;
    }
    const char *start = text.c_str() + at + sample.size() - 1;
    char *end = nullptr;
    const double value = std::strtod(start, &end);
    // Text that is no number, or a negative value, counts as no time.
    return end != start && value >= 0 ? value : -1;
}

std::string WriteMetricsFile(const std::string &path, const RunReport &report) {
    double lastSuccess = -1;
    if (report.exitStatus == 0) {
        lastSuccess = UnixSeconds(report.ended);
    } else {
        std::string previous;
        // A file that cannot be read, such as on the first night, leaves the time at -1.
        if (ReadWholeFile(path.c_str(), &previous)) {
            lastSuccess = LastSuccessInMetrics(previous);
        }
    }
    return WriteOutputFile(path, MetricsText(report, lastSuccess), "the metrics");
}
