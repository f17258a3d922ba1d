// The night's figures for monitoring (--metrics=FILE), in the text format
// that node_exporter's textfile collector reads:
//
//     preluxa_batch_start_time_seconds 1765675800
//     preluxa_batch_end_time_seconds 1765676412
//     preluxa_batch_duration_seconds 612.304
//     preluxa_batch_exit_status 0
//     preluxa_batch_jobs{result="ok"} 200          (also "failed", "skipped")
//     preluxa_batch_files{change="replaced"} 143   (also "created", "unchanged", "kept")
//     preluxa_batch_badges_refused 0
//     preluxa_batch_last_success_time_seconds 1765676412
//
// Each with its HELP and TYPE lines. The time of the last successful night
// (exit status 0) is carried over from the file's previous content when this
// night did not succeed, so an alert can tell how long the files have not
// been right.
#pragma once

#include "tools/batch/batch_run_report.h"

#include <string>

// The figures of the night, with the last successful night's time.
std::string MetricsText(const RunReport &report, double lastSuccessSeconds);

// The last successful night's time in a metrics text, or -1 when it has none.
double LastSuccessInMetrics(const std::string &text);

// Writes the night's figures to path atomically, carrying over the last
// successful night's time from what the file held. Returns an empty text or
// the reason.
std::string WriteMetricsFile(const std::string &path, const RunReport &report);
