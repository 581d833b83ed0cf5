#include "resources/score_report.h"

// Nothing is sent until the report is built.
void SendScoreReport(const char*, int32_t, int32_t, int32_t) {}
