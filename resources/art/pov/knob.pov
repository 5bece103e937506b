// One frame of the knob filmstrip. The clock runs 0..1 from minimum to
// maximum: 290 degrees clockwise from 7 o'clock to 5 o'clock.
// The knob's face looks at the camera along -z; radius of the skirt is 1.
#include "common.inc"

#declare StartAngle = 215;
#declare Travel = 290;
#declare Turn = StartAngle + Travel * clock;

camera {
    perspective
    location <0, 0, -14>
    look_at <0, 0, 0>
    right x * 2.36 up y * 2.36
    direction z * 14
}

#declare Walnut = texture {
    pigment {
        wood
        turbulence 0.025 octaves 4 lambda 2.5
        color_map {
            [0.00 rgb <0.135, 0.066, 0.03>]
            [0.50 rgb <0.18, 0.095, 0.045>]
            [0.78 rgb <0.085, 0.04, 0.018>]
            [1.00 rgb <0.135, 0.066, 0.03>]
        }
        scale 0.06
        rotate y * 90 translate <0.3, 2.2, 0>
    }
    normal { wood 0.05 turbulence 0.025 scale 0.06 rotate y * 90 translate <0.3, 2.2, 0> }
    finish { ambient 0 diffuse 0.75 specular 0.45 roughness 0.015 reflection 0.035 }
}

#declare Flutes = 18;
#declare Knob = union {
    // skirt: a wide flange with a rounded rim
    difference {
        union {
            cylinder { <0, 0, 0>, <0, 0, -0.16>, 0.94 }
            torus { 0.94, 0.06 rotate x * 90 translate z * -0.1 }
            cone { <0, 0, -0.16>, 0.94, <0, 0, -0.24>, 0.76 }
        }
        cylinder { <0, 0, 0.01>, <0, 0, -0.35>, 0.02 } // nothing: keeps CSG simple
        texture { Walnut }
    }
    // grip: a fluted barrel
    difference {
        cylinder { <0, 0, -0.2>, <0, 0, -0.66>, 0.70 }
        #declare I = 0;
        #while (I < Flutes)
            cylinder { <0, 0.79, -0.1>, <0, 0.79, -0.8>, 0.13 rotate z * (360 / Flutes * (I + 0.5)) }
            #declare I = I + 1;
        #end
        texture { Walnut }
    }
    // crown: a shallow dome with a rounded edge
    intersection {
        sphere { <0, 0, 2.3>, 3.0 }
        cylinder { <0, 0, -0.6>, <0, 0, -0.9>, 0.54 }
        texture { Walnut }
    }
    torus { 0.52, 0.045 rotate x * 90 translate z * -0.66 texture { Walnut } }
    // brass boss in the centre of the crown
    intersection {
        sphere { <0, 0, 1.2>, 1.94 }
        cylinder { <0, 0, -0.6>, <0, 0, -0.9>, 0.17 }
        texture { Brass }
    }
    // pointer: an ivory inlay across the crown, and a line down the skirt
    intersection {
        box { <-0.045, 0.2, -0.62>, <0.045, 0.5, -0.8> }
        sphere { <0, 0, 2.3>, 3.006 }
        texture { Ivory }
    }
    intersection {
        box { <-0.035, 0.72, 0.0>, <0.035, 1.05, -0.3> }
        union {
            cylinder { <0, 0, 0>, <0, 0, -0.163>, 0.944 }
            cone { <0, 0, -0.16>, 0.944, <0, 0, -0.245>, 0.764 }
        }
        texture { Ivory }
    }
    rotate z * -Turn
}
object { Knob }
