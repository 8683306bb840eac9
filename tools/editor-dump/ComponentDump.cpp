/*
 * Names, finds and lists the components of a JUCE tree. className reads the dynamic type and
 * demangles it, and describe, findDesignRoot and dump build on it. dump walks the tree depth first
 * into a flat list whose records point at their parent by index, with bounds mapped into the
 * design root. deepestComponentAt walks the same tree to find the showing component under a point,
 * front-most child first.
 */
#include "ComponentDump.h"

#include "Json.h"

#include <cxxabi.h>

#include <cstdlib>
#include <deque>
#include <typeinfo>

namespace gkdump
{
juce::String className (const juce::Component& c)
{
    const char* mangled = typeid (c).name();
    int status = 0;
    // The demangled buffer comes from malloc inside the ABI library and is freed here. On any
    // failure the mangled name is used, and free on null does nothing.
    char* demangled = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
    juce::String name (status == 0 && demangled != nullptr ? demangled : mangled);
    std::free (demangled);
    return name;
}

juce::String describe (const juce::Component& c)
{
    const auto name = c.getName();
    return name.isEmpty() ? className (c) : className (c) + " '" + name + "'";
}

const juce::Component& findDesignRoot (const juce::Component& top, const juce::String& designClass)
{
    if (designClass.isNotEmpty())
    {
        // The search is breadth first, starting with top itself, so the shallowest match wins. The
        // suffix test lets 'GruskContent' match a name such as 'ns::GruskContent'.
        std::deque<const juce::Component*> queue{ &top };
        while (!queue.empty())
        {
            const auto* c = queue.front();
            queue.pop_front();
            const auto name = className (*c);
            if (name == designClass || name.endsWith ("::" + designClass))
                return *c;
            for (auto* child : c->getChildren())
                queue.push_back (child);
        }
    }

    // The fallback is the transformed direct child with the largest area, the first one on ties;
    // with none, it is top itself.
    const juce::Component* best = nullptr;
    for (auto* child : top.getChildren())
        if (child->isTransformed() &&
            (best == nullptr || child->getWidth() * child->getHeight() > best->getWidth() * best->getHeight()))
            best = child;
    return best != nullptr ? *best : top;
}

namespace
{
    juce::var boundsIn (const juce::Component& designRoot, const juce::Component& c)
    {
        // The component's own bounds are mapped through every transform between it and designRoot.
        const auto r = designRoot.getLocalArea (&c, c.getLocalBounds().toFloat());
        return juce::Array<juce::var>{ rounded (r.getX()), rounded (r.getY()), rounded (r.getWidth()),
                                       rounded (r.getHeight()) };
    }

    void addWhatItShows (juce::DynamicObject& o, const juce::Component& c)
    {
        // Button, Label, ComboBox, TextEditor and Slider are tested in that order, and only the
        // first match adds its fields; the tooltip test below applies to any kind.
        if (auto* button = dynamic_cast<const juce::Button*> (&c))
        {
            o.setProperty ("text", button->getButtonText());
            o.setProperty ("toggle", button->getToggleState());
            if (button->getClickingTogglesState())
                o.setProperty ("togglesOnClick", true);
        }
        else if (auto* label = dynamic_cast<const juce::Label*> (&c))
            o.setProperty ("text", label->getText());
        else if (auto* combo = dynamic_cast<const juce::ComboBox*> (&c))
        {
            o.setProperty ("text", combo->getText());
            o.setProperty ("selectedId", combo->getSelectedId());
            juce::Array<juce::var> items;
            for (int i = 0; i < combo->getNumItems(); ++i)
            {
                auto* item = new juce::DynamicObject();
                item->setProperty ("id", combo->getItemId (i));
                item->setProperty ("text", combo->getItemText (i));
                // isItemEnabled takes an item ID, not an index; only disabled items get an
                // 'enabled' field.
                if (!combo->isItemEnabled (combo->getItemId (i)))
                    item->setProperty ("enabled", false);
                items.add (juce::var (item));
            }
            o.setProperty ("items", items);
        }
        else if (auto* editor = dynamic_cast<const juce::TextEditor*> (&c))
            o.setProperty ("text", editor->getText());
        else if (auto* slider = dynamic_cast<const juce::Slider*> (&c))
        {
            o.setProperty ("value", rounded (slider->getValue()));
            o.setProperty ("range",
                           juce::Array<juce::var>{ rounded (slider->getMinimum()), rounded (slider->getMaximum()) });
            // getTextFromValue and getTooltip are not const, hence the casts on objects that are
            // only read.
            o.setProperty ("valueText", const_cast<juce::Slider*> (slider)->getTextFromValue (slider->getValue()));
        }

        if (auto* tip = dynamic_cast<const juce::TooltipClient*> (&c))
        {
            const auto text = const_cast<juce::TooltipClient*> (tip)->getTooltip();
            if (text.isNotEmpty())
                o.setProperty ("tooltip", text);
        }
    }

    void dump (const juce::Component& c, const juce::Component& designRoot, int parent, int depth, bool parentsShowing,
               juce::Array<juce::var>& out)
    {
        // The index is the record's position in the list, taken before it is added, so children,
        // added after it, can point back to it; top gets parent -1.
        const int index = out.size();
        // top's own visibility is ignored, so a hidden top still shows its visible children; below
        // top, one hidden ancestor hides the whole subtree.
        const bool showing = parentsShowing && (depth == 0 || c.isVisible());
        auto* o = new juce::DynamicObject();
        o->setProperty ("index", index);
        o->setProperty ("parent", parent);
        o->setProperty ("depth", depth);
        o->setProperty ("class", className (c));
        o->setProperty ("name", c.getName());
        if (c.getComponentID().isNotEmpty())
            o->setProperty ("id", c.getComponentID());
        o->setProperty ("bounds", boundsIn (designRoot, c));
        o->setProperty ("visible", c.isVisible());
        o->setProperty ("showing", showing);
        o->setProperty ("enabled", c.isEnabled());
        if (c.getAlpha() < 1.0f)
            o->setProperty ("alpha", rounded (c.getAlpha()));
        if (c.getCachedComponentImage() != nullptr)
            o->setProperty ("buffered", true);
        addWhatItShows (*o, c);
        out.add (juce::var (o));

        for (auto* child : c.getChildren())
            dump (*child, designRoot, index, depth + 1, showing, out);
    }

    const juce::Component* deepestIn (const juce::Component& c, juce::Point<float> local, bool isTop)
    {
        // An invisible child prunes its subtree, but top is exempt. The point is tested against
        // plain local bounds, not hitTest.
        if ((!isTop && !c.isVisible()) || !c.getLocalBounds().toFloat().contains (local))
            return nullptr;
        const auto& children = c.getChildren();
        // Children are tried last first, since later children paint over earlier ones.
        for (int i = children.size(); --i >= 0;)
        {
            const auto* child = children.getUnchecked (i);
            // Each level converts the point into the child's coordinates, transforms included.
            if (auto* hit = deepestIn (*child, child->getLocalPoint (&c, local), false))
                return hit;
        }
        return &c;
    }
} // namespace

juce::var dumpComponents (const juce::Component& top, const juce::Component& designRoot)
{
    juce::Array<juce::var> out;
    dump (top, designRoot, -1, 0, true, out);
    return out;
}

const juce::Component* deepestComponentAt (const juce::Component& top, juce::Point<float> point)
{
    return deepestIn (top, point, true);
}
} // namespace gkdump
