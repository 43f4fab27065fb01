// Logic and number functions: IF, AND, OR, NOT, SUM, MIN, MAX, AVG, the
// rounding functions, the C library's mathematics, FN and the currency text
// pair FCURR/FDPIC. Each reads its arguments with ToDouble or ToInt and
// writes its result over the first argument (see functions.h).

#include <cmath>
#include <cstdint>
#include <iterator>

#include "dovrbase/currency.h"
#include "velmora/formula/functions/functions.h"
#include "velmora/formula/functions/table_search.h"

namespace velmora {

namespace {

constexpr double kPi = 3.141592653589793;

// 10^0 to 10^10: the scales of ROUND, ROUNDUP and ROUNDDOWN.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
static_assert(std::size(kPowersOfTen) == 11);

// 32-bit truncation toward zero; out of range or not a number gives -2^31.
int32_t Truncate32(double d) {
  if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);
  return INT32_MIN;
}

// Half away from zero, then truncated to 32 bits: 2.5 gives 3, -2.5 gives -3.
int32_t RoundHalfAway32(double x) { return Truncate32(x + std::fmod(x, 1.0)); }

// IF's condition. A text is false only when it equals "0" (ignoring case);
// an unsigned integer when it is 0; a number (or a range text read as one)
// when its difference from 0 truncates to 0, so anything strictly between
// -1 and 1 is false; an error is false.
bool IsTrue(const clsFormulaValue& condition) {
  clsFormulaValue zero;
  zero.SetDouble(0.0);
  switch (condition.GetKind()) {
    case clsFormulaValue::kNumber:
    case clsFormulaValue::kNumeric:
    case clsFormulaValue::kRange:
      return Truncate32(condition.ToDouble()) != 0;
    default:
      return condition != zero;
  }
}

// Writes x as the number result.
int SetNumber(clsCall& call, double x) {
  call.Result().SetDouble(x);
  return 0;
}

}  // namespace

int If(clsCall& call) {
  call.Result() = IsTrue(call.Arg(0)) ? call.Arg(1) : call.Arg(2);
  return 0;
}

int AndOrNot(clsCall& call) {
  // AND stops at the first zero, OR and NOT at the first non-zero; a NaN
  // counts as non-zero.
  const bool stopAtNonZero = call.code != clsParser::fnAND;
  int32_t i = 0;
  while (i < call.argc && (call.Arg(i).ToDouble() != 0.0) != stopAtNonZero) {
    if (!ChargeTrip()) return call.Refused();
    ++i;
  }
  const bool stopped = i < call.argc;
  const bool holds = call.code == clsParser::fnOR ? stopped : !stopped;
  call.Result().SetInt(holds ? 1 : 0);
  return 0;
}

int Sum(clsCall& call) {
  double total = 0;
  for (int32_t i = 0; i < call.argc; ++i) {
    if (!ChargeTrip()) return call.Refused();
    // A range of sheet cells adds the values of its cells.
    if (call.Arg(i).GetKind() == clsFormulaValue::kRange) {
      total += SumSheetRange(call.parser.GetArchive(), call.Arg(i).ToString());
      continue;
    }
    total += call.Arg(i).ToDouble();
  }
  // A range scan the meter stopped summed only some cells.
  if (dovrbase::MeterSpent()) return call.Refused();
  call.Result().SetDouble(total);
  return 0;
}

// MIN (variant 1) and MAX: the first argument, replaced by each later one
// that is strictly smaller (or greater); the result is the text of the
// number.
int Extreme(clsCall& call) {
  if (call.argc == 0) return 0;
  const bool smallest = call.variant != 0;
  double best = call.Arg(0).ToDouble();
  for (int32_t i = 1; i < call.argc; ++i) {
    if (!ChargeTrip()) return call.Refused();
    const double x = call.Arg(i).ToDouble();
    if (smallest ? x < best : x > best) best = x;
  }
  clsString text;
  call.Result().SetString(text.FromDouble(best, -1));
  return 0;
}

int Average(clsCall& call) {
  if (call.argc == 0) return 0;
  double total = 0;
  for (int32_t i = 0; i < call.argc; ++i) {
    if (!ChargeTrip()) return call.Refused();
    total += call.Arg(i).ToDouble();
  }
  clsString text;
  call.Result().SetString(text.FromDouble(total / call.argc, -1));
  return 0;
}

// ROUND (variant 0), ROUNDUP (1) and ROUNDDOWN (-1) to a2 decimals.
int RoundTo(clsCall& call) {
  const int32_t decimals = call.Arg(1).ToInt();
  if (decimals < 0 || decimals > 10) return call.Fail(kErrParameter2);
  const double p = kPowersOfTen[decimals];
  const double value = call.Arg(0).ToDouble();
  double x = value;
  if (p > 1) x = x * p;
  // A value too large to scale (or infinite, or NaN) has no decimals to
  // round: it stays as it is instead of turning into NaN or infinity.
  if (!std::isfinite(x)) {
    call.Result().SetDouble(value);
    return 0;
  }
  if (call.variant == 0) {
    const double f = std::fmod(x, 1.0);
    if (f >= 0.5) x = x + 1;
    if (f <= -0.5) x = x - 1;
    x = x - f;
  } else {
    x = call.variant > 0 ? std::ceil(x) : std::floor(x);
  }
  if (p > 1) x = x / p;
  call.Result().SetDouble(x);
  return 0;
}

// The functions of one number that give a number.
int Absolute(clsCall& call) { return SetNumber(call, std::fabs(call.Arg(0).ToDouble())); }
int Sine(clsCall& call) { return SetNumber(call, std::sin(call.Arg(0).ToDouble())); }
int Cosine(clsCall& call) { return SetNumber(call, std::cos(call.Arg(0).ToDouble())); }
int Tangent(clsCall& call) { return SetNumber(call, std::tan(call.Arg(0).ToDouble())); }
int ArcSine(clsCall& call) { return SetNumber(call, std::asin(call.Arg(0).ToDouble())); }
int ArcCosine(clsCall& call) { return SetNumber(call, std::acos(call.Arg(0).ToDouble())); }
int ArcTangent(clsCall& call) { return SetNumber(call, std::atan(call.Arg(0).ToDouble())); }
int Radians(clsCall& call) { return SetNumber(call, call.Arg(0).ToDouble() * kPi / 180); }
int Degrees(clsCall& call) { return SetNumber(call, call.Arg(0).ToDouble() * 180 / kPi); }

int SquareRoot(clsCall& call) {
  const double x = call.Arg(0).ToDouble();
  if (x < 0) return call.Fail(kErrSqrt);
  return SetNumber(call, std::sqrt(x));
}

int Integer(clsCall& call) {
  const double x = call.Arg(0).ToDouble();
  const int32_t mode = call.argc == 2 ? call.Arg(1).ToInt() : 0;
  int32_t n = 0;
  if (mode == 0) n = RoundHalfAway32(x);
  if (mode == -1) n = Truncate32(std::floor(x));
  if (mode == 1) n = Truncate32(std::ceil(x));
  call.Result().SetInt(n);
  return 0;
}

int Modulo(clsCall& call) {
  const double b = call.Arg(1).ToDouble();
  if (b == 0) return call.Fail(kErrDivisionByZero);
  return SetNumber(call, std::fmod(call.Arg(0).ToDouble(), b));
}

int RoundOff(clsCall& call) {
  if (call.argc == 1) {
    call.Result().SetInt(RoundHalfAway32(call.Arg(0).ToDouble()));
    return 0;
  }
  const double b = call.Arg(1).ToDouble();
  if (b == 0) return call.Fail(kErrDivisionByZero);
  const double a = call.Arg(0).ToDouble();
  return SetNumber(call, a - std::fmod(a, b));
}

int Distance(clsCall& call) {
  const double dx = call.Arg(0).ToDouble() - call.Arg(3).ToDouble();
  const double dy = call.Arg(1).ToDouble() - call.Arg(4).ToDouble();
  const double dz = call.Arg(2).ToDouble() - call.Arg(5).ToDouble();
  return SetNumber(call, std::sqrt(dx * dx + dy * dy + dz * dz));
}

int Number(clsCall& call) { return SetNumber(call, call.argc > 0 ? call.Arg(0).ToDouble() : 0.0); }

int Currency(clsCall& call) {
  const dovrbase::clsCurrency amount(call.Arg(0).ToDouble());
  call.Result().SetString(amount.Format(call.parser.GetCurrencyFormat(), true));
  return 0;
}

int CurrencyFormat(clsCall& call) {
  call.parser.SetCurrencyFormat(call.Arg(0).ToInt() != 0);
  return 0;
}

}  // namespace velmora
