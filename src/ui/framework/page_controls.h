// The controls of a page that builds them from a page definition. The page
// keeps its control slots and their neighbour rows ({up, down, left, right}
// per control) in one member; its SetUp points the window at them and
// builds the controls. The slots let their controls go with the page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/shared_ref.h"
#include "ui/controls/control.h"
#include "ui/framework/window.h"

struct tPageDefinition;

template <std::size_t kSlots>
struct tPageControls {
    // Points window at the slots and their neighbour rows, count of them in
    // use, and builds the controls of definition into them.
    void Build(tWindow& window, int16_t count, const tPageDefinition& definition)
    {
        window.controls = slots;
        window.neighbours = neighbours;
        window.controlCount = count;
        window.BuildControls(definition);
    }

    tSharedRef<tControl> slots[kSlots];
    int16_t neighbours[kSlots][4] = {};
};
