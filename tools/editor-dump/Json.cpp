/*
 * Writes a juce::var tree as JSON, putting non-ASCII characters out as UTF-8 rather than as
 * escapes. write recurses into arrays and DynamicObjects and passes the depth down. Containers
 * shallower than inlineDepth are indented two spaces per level; a container at inlineDepth or
 * deeper goes on one line. rounded gives numbers with at most three decimals, which writeNumber
 * then prints without trailing zeros.
 */
#include "Json.h"

#include <cmath>

namespace gkdump
{
namespace
{
    void writeString (juce::MemoryOutputStream& out, const juce::String& s)
    {
        out << '"';
        for (auto p = s.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            switch (c)
            {
            case '"':
                out << "\\\"";
                break;
            case '\\':
                out << "\\\\";
                break;
            case '\n':
                out << "\\n";
                break;
            case '\r':
                out << "\\r";
                break;
            case '\t':
                out << "\\t";
                break;
            default:
                if (c < 0x20)
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    out << juce::String::charToString (c);
            }
        }
        out << '"';
    }

    void writeNumber (juce::MemoryOutputStream& out, double v)
    {
        // NaN and infinity have no JSON form, so they are written as null.
        if (!std::isfinite (v))
        {
            out << "null";
            return;
        }
        // Whole values below 1e15 are written as integers, so 3.0 gives "3" and not "3.0".
        if (v == std::floor (v) && std::abs (v) < 1.0e15)
        {
            out << juce::String ((juce::int64) v);
            return;
        }
        // Other values get three decimals, and then trailing zeros and a bare point are trimmed:
        // 2.5 gives "2.500", which becomes "2.5".
        auto s = juce::String (v, 3);
        while (s.containsChar ('.') && s.endsWithChar ('0'))
            s = s.dropLastCharacters (1);
        if (s.endsWithChar ('.'))
            s = s.dropLastCharacters (1);
        out << s;
    }

    void write (juce::MemoryOutputStream& out, const juce::var& v, int depth, int inlineDepth)
    {
        // Children are written at a greater depth, so once a container is on one line, everything
        // inside it is on one line too.
        const bool oneLine = depth >= inlineDepth;
        // Line breaks and indents appear only in multi-line mode. In one-line mode the ", "
        // separator supplies the space.
        const auto newline = [&] (int level)
        {
            if (oneLine)
                return;
            out << '\n';
            for (int i = 0; i < level; ++i)
                out << "  ";
        };

        if (v.isVoid() || v.isUndefined())
            out << "null";
        else if (v.isBool())
            out << ((bool) v ? "true" : "false");
        else if (v.isInt() || v.isInt64())
            out << juce::String ((juce::int64) v);
        else if (v.isDouble())
            writeNumber (out, (double) v);
        else if (v.isString())
            writeString (out, v.toString());
        else if (auto* array = v.getArray())
        {
            out << '[';
            for (int i = 0; i < array->size(); ++i)
            {
                if (i > 0)
                    out << (oneLine ? ", " : ",");
                newline (depth + 1);
                write (out, array->getReference (i), depth + 1, inlineDepth);
            }
            // An empty array is written as [] with no line break inside.
            if (!array->isEmpty())
                newline (depth);
            out << ']';
        }
        else if (auto* object = v.getDynamicObject())
        {
            out << '{';
            bool first = true;
            for (const auto& property : object->getProperties())
            {
                if (!first)
                    out << (oneLine ? ", " : ",");
                first = false;
                newline (depth + 1);
                writeString (out, property.name.toString());
                out << ": ";
                write (out, property.value, depth + 1, inlineDepth);
            }
            // An empty object is written as {} in the same way.
            if (!first)
                newline (depth);
            out << '}';
        }
        else
            writeString (out, v.toString());
    }
} // namespace

juce::String toJson (const juce::var& value, int inlineDepth)
{
    juce::MemoryOutputStream out;
    write (out, value, 0, inlineDepth);
    // The output always ends with a line break.
    out << '\n';
    return out.toUTF8();
}

juce::var rounded (double value)
{
    // For example, 1.23456 becomes 1.235, and 2.0004 becomes 2.0 and is returned as the int 2.
    // Whole values under 1e9 become int vars, so they print with no decimals.
    const double r = std::round (value * 1000.0) / 1000.0;
    if (r == std::floor (r) && std::abs (r) < 1.0e9)
        return (int) r;
    return r;
}
} // namespace gkdump
