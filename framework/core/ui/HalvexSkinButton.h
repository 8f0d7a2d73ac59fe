#pragma once

#include "HalvexCoreExport.h"

class QPixmap;

// A picture button that the skin walk of the form base dresses: its normal, hover, pressed and
// disabled pictures come from the skin files "<name>_1.png" to "<name>_4.png". The product's image
// button implements it, so the form base needs no product widget.
class HALVEX_CORE_EXPORT IHalvexSkinButton
{
public:
    virtual ~IHalvexSkinButton();
    // Number 1 to 4: normal, hover, pressed, disabled.
    virtual void LoadSkinPicture(int Number, const QPixmap &Picture) = 0;
};
