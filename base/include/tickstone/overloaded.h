#pragma once

// One visitor out of several lambdas, for std::visit:
//   std::visit(Overloaded{[](int) {...}, [](const std::string&) {...}}, value);

namespace tickstone {

template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// clang 16 (the fuzz build) does not yet deduce aggregate template arguments.
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace tickstone
