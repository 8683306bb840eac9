/*
 * Keeps the layer the size of its parent: show() resizes it, makes it visible and raises it
 * without taking focus, and every parent change or parent resize resizes it again.
 */
#include "editor/overlays/Overlay.h"

Overlay::Overlay()
{
    setVisible (false);
}

void Overlay::coverParent()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void Overlay::show()
{
    coverParent();
    setVisible (true);
    toFront (false);
}

void Overlay::hide()
{
    setVisible (false);
}

void Overlay::toggle()
{
    if (isVisible())
        hide();
    else
        show();
}

void Overlay::parentHierarchyChanged()
{
    coverParent();
}

void Overlay::parentSizeChanged()
{
    coverParent();
}
