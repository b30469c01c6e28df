#pragma once

// The names that the program runs under. The organisation and application
// names decide where its settings store lives, for the program and for the
// tools that work on that store.
namespace ProgramNames {
inline constexpr char application[] = "Ostrel";
inline constexpr char version[] = "v1.2";
inline constexpr char organisation[] = "Velmora University";
}
