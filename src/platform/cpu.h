// Processor detection: maker, family, instruction-set extensions and clock, kept in the
// platform settings record. Each extension can be forced from the environment.
#pragma once
#include <cstdint>

// The clock in Hz; the first call fills the record, later calls only return the clock.
uint32_t CPU_detect();
// Rounds a measured clock in Hz to the nominal clock the processor is sold at.
uint32_t CPU_nominalclock(uint32_t measuredHz);
// Forgets the results so the next CPU_detect runs again (tests).
void CPU_reset();
