// Knob socket: a black dish in a raised brass rim with a ring of ticks.
// Units are image pixels at 1x; Radius is declared by the caller. The knob
// frame is drawn 30 px inside the socket's edge, so the ticks sit in the
// band between the knob's skirt and the rim.
#include "common.inc"

#ifndef (Radius) #declare Radius = 114; #end
#declare R = Radius;

camera {
    orthographic
    location <0, 0, -400>
    look_at <0, 0, 0>
    right x * 2 * R up y * 2 * R
}

// dish, slightly sunk, with a soft lip where it meets the rim
union {
    cylinder { <0, 0, 0>, <0, 0, -2>, R - 12 }
    torus { R - 13, 2 rotate x * 90 translate z * -2 }
    texture { BlackLacquer }
}
// brass rim: a rounded ring standing proud of the dish
union {
    torus { R - 7, 6 scale <1, 1, 0.9> rotate x * 90 translate z * -4 }
    difference {
        cylinder { <0, 0, 0>, <0, 0, -4>, R - 1.5 }
        cylinder { <0, 0, 1>, <0, 0, -5>, R - 12 }
    }
    texture { Brass }
}
// ticks: eleven steps over the knob's travel, longer at the ends and middle
#declare I = 0;
#while (I <= 10)
    #declare Long = (I = 0 | I = 5 | I = 10);
    box {
        <-1.3, R - 33 + (Long ? 0 : 4), -2.6>, <1.3, R - 17, -2.0>
        texture { Ivory }
        rotate z * -(215 + 29 * I)
    }
    #declare I = I + 1;
#end
