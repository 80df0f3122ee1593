// The low-frequency response of an induction coil: the three-parameter model fitted to a coil
// calibration's records below 35 Hz, and the fixed nominal response of the coil type whose
// calibrations carry no usable low-frequency records. Plain math, any thread.
#pragma once

#include <complex>
#include <vector>

// M(f) = A f / (RC f - i (1 - LC f^2)); LC is taken in single precision, as the fit evaluates it.
std::complex<double> ClxModelValue(double A, double LC, double RC, float f);

// N(f) = 0.64 (i f/32) / ((1 + i f/32)(1 + i f/40000)) x 1000 / hnom; hnom must be above 0.
std::complex<double> ClxNominalValue(double f, double hnom);

// Shrinking grid search for A, LC and RC over the points (f[k], v[k]); both vectors have the same
// length. Points whose frequency or value is not a finite number are left out. Returns the
// root-mean-square distance of the best model over the points kept, 0 without points (the model is
// then 0 everywhere).
double ClxFitModel(const std::vector<double> &f, const std::vector<std::complex<double>> &v, double *A,
                   double *LC, double *RC);

// The largest RMS error of a fit, relative to the RMS amplitude of its points, at which the model
// still stands for the coil: a fit further off found no transfer function of this form.
constexpr double CLX_FIT_MAX_REL_ERROR = 0.1;

// Whether a fit that returned rms stands for the points (the same points as ClxFitModel keeps): a
// finite rms of at most CLX_FIT_MAX_REL_ERROR times their RMS amplitude, which must be above 0.
// level, when given, receives that amplitude (0 without points).
bool ClxFitHolds(const std::vector<double> &f, const std::vector<std::complex<double>> &v, double rms,
                 double *level = nullptr);

// The lowest frequency, searched from 0 Hz in steps of 0.002 Hz over at most 1000 steps, at which
// |M| reaches level; 0 when none does.
double ClxModelLevelFreq(double A, double LC, double RC, double level);
