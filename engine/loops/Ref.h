#pragma once

namespace gk
{
// One slice of one slot. A Ref is only meaningful while the slot keeps the same loop.
struct Ref
{
    int loop = 0;   // slot 0..3
    int slice = -1; // index into the loop's slices; -1 = no slice

    bool operator== (const Ref& o) const noexcept { return loop == o.loop && slice == o.slice; }
    bool operator!= (const Ref& o) const noexcept { return !(*this == o); }
};
} // namespace gk
