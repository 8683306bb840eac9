#pragma once

#include <cstddef>

namespace sprak
{
// One pair of the word list: the Swedish text exactly as the code writes it, and its English form.
struct Par
{
    const char* sv;
    const char* en;
};

// The program's whole English vocabulary, kOrdlistaAntal pairs. Keys are unique; blanks around a
// key are part of it.
extern const Par kOrdlista[];
extern const std::size_t kOrdlistaAntal;
} // namespace sprak
