// Period, extremes and trigger point of one frame of samples (whole numbers 0..255 as reals).
#pragma once

class TInstrument;

// Mean distance in samples between crossings of one edge of the band mean +- 3, or -1 when
// fewer than two were found.
int MeasurePeriod(const double* values, int count, int start);
// Sets MinSample and MaxSample from Samples.
void FindMinMax(TInstrument& f);
// First index 0..523 where the trace crosses the trigger level (256 - triggerPosition)
// rising, within +-sensitivity; 0 when there is none. Needs FindMinMax on the same frame.
int FindTriggerIndex(const TInstrument& f, int sensitivity, int triggerPosition);
// The same on any whole frame (1024 values) whose extremes are given.
int FindTriggerIndex(const double* samples, double minSample, double maxSample, int sensitivity, int triggerPosition);
// The same, with the trigger scroll bar's current position.
int FindTriggerIndex(const TInstrument& f, int sensitivity);
