// The part of ServiceManager.h both sides share: the one report of a failure.
#include <atomic>

#include "platform/ServiceManager.h"

namespace orv {
namespace {

std::atomic<TServiceReport>& Report() {
  static std::atomic<TServiceReport> report{nullptr};
  return report;
}

}  // namespace

void SetServiceReport(TServiceReport report) { Report().store(report); }

void ReportServiceFailure(std::string_view text) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  if (const TServiceReport report = Report().load()) report(text);
}

}  // namespace orv
