#include <string>

#include <benchmark/benchmark.h>

#include "formulet/builtin.h"
#include "tickstone/formula/value_expression.h"

namespace tickstone::formula {
namespace {

const settings::OptionMap kOptions{{"color", settings::Rgb{204, 153, 51}},
                                   {"format", settings::TimeFormat::Hours24},
                                   {"size", std::int32_t{90}}};

void compile_hand(benchmark::State& state) {
  for (auto _ : state) {
    auto expression = ValueExpression::compile("$hour * 30 + $minute * 0.5", kOptions);
    benchmark::DoNotOptimize(expression);
  }
}
BENCHMARK(compile_hand);

// A run of prefix operators as deep as nesting may go, then a long flat
// chain that binds more tightly than they do: every "^" is inserted below
// the whole run. The builder resumes its walk below the run instead of
// walking it once per token.
void compile_chain_below_prefix_run(benchmark::State& state) {
  std::string text(256, '-');
  text += "1";
  for (int i = 0; i < 10000; ++i) text += "^1";
  for (auto _ : state) {
    auto expression = ValueExpression::compile(text, kOptions);
    benchmark::DoNotOptimize(expression);
  }
}
BENCHMARK(compile_chain_below_prefix_run)->Unit(benchmark::kMillisecond);

void evaluate(benchmark::State& state, std::string_view text) {
  const auto expression = ValueExpression::compile(text, kOptions).value();
  ClockTime time{10, 8, 42, 250};
  for (auto _ : state) {
    auto value = expression.evaluate(time);
    benchmark::DoNotOptimize(value);
    time.second = (time.second + 1) % 60;
  }
}
BENCHMARK_CAPTURE(evaluate, hand, std::string_view("$hour * 30 + $minute * 0.5"));
BENCHMARK_CAPTURE(evaluate, digit, std::string_view("if((24) == 12, $hour12, $hour) / 10"));
BENCHMARK_CAPTURE(evaluate, mix, std::string_view("mix(#000000, $color, $second / 59.0)"));

void evaluate_number_hand(benchmark::State& state) {
  const auto expression = ValueExpression::compile("$hour * 30 + $minute * 0.5", kOptions).value();
  const ClockTime time{10, 8, 42, 250};
  for (auto _ : state) benchmark::DoNotOptimize(expression.evaluate_number(time));
}
BENCHMARK(evaluate_number_hand);

void builtin_lookup(benchmark::State& state, std::string_view name) {
  for (auto _ : state) {
    auto function = formulet::builtin_function(name);
    benchmark::DoNotOptimize(function);
  }
}
BENCHMARK_CAPTURE(builtin_lookup, math_is_infinite, std::string_view("math::is_infinite"));
BENCHMARK_CAPTURE(builtin_lookup, if, std::string_view("if"));
BENCHMARK_CAPTURE(builtin_lookup, unknown, std::string_view("math::nothing"));

}  // namespace
}  // namespace tickstone::formula
