// Engraved brass push button with an optional jewel lamp. The caller
// declares Caption (string), Lamp, Lit and Pressed (0 or 1) and includes this
// file. Units are image pixels at 1x (256 x 80).
#include "common.inc"

camera {
    orthographic
    location <0, 0, -400>
    look_at <0, 0, 0>
    right x * 256 up y * 80
}

#declare Sink = (Pressed ? 2.5 : 0);
#declare LampX = -84;
#declare TextX = (Lamp ? 14 : 0);

// frame
superellipsoid {
    <0.18, 0.3>
    scale <124, 36, 5> translate z * -5
    texture { AgedBrass }
}
// recess the plate sits in
superellipsoid {
    <0.12, 0.2>
    scale <116, 29, 2> translate z * -9.5
    texture { BlackPaint }
}

#declare Label = text { ttf "LiberationSans-Bold.ttf" Caption 1, 0 scale <27, 27, 4> }
#declare LMin = min_extent(Label);
#declare LMax = max_extent(Label);

// the plate, with the caption cut into it; the cut is filled with black
// paint that stops a little below the surface
#declare LabelShift = <-(LMin.x + LMax.x) / 2 + TextX, -(LMin.y + LMax.y) / 2, 0>;
union {
    difference {
        superellipsoid { <0.1, 0.2> scale <113, 26.5, 3> }
        object { Label translate LabelShift + z * -4.5 }
        texture {
            // a pressed plate sits deeper in the frame and catches less light
            pigment { rgb (Pressed ? <0.5, 0.34, 0.12> : <0.62, 0.42, 0.15>) }
            normal { gradient x 0.25 scale 0.8 turbulence 0.5 }
            finish { BrassFinish }
        }
    }
    object { Label scale <1, 1, 0.2> translate LabelShift + z * -2.4 texture { BlackPaint } }
    translate z * (-12 + Sink)
}

#if (Lamp)
    // bezel
    torus { 12, 2.6 rotate x * 90 translate <LampX, 0, -15 + Sink> texture { Brass } }
    // jewel
    sphere {
        0, 10.5 scale <1, 1, 0.55> translate <LampX, 0, -15.5 + Sink>
        #if (Lit)
            texture {
                pigment { rgb <1.0, 0.36, 0.04> }
                normal { crackle 0.35 scale 4 }
                finish { ambient 0 emission 1.0 diffuse 0.3 specular 0.9 roughness 0.005 }
            }
        #else
            texture {
                pigment { rgb <0.22, 0.07, 0.015> }
                normal { crackle 0.35 scale 4 }
                finish { ambient 0 diffuse 0.5 specular 0.9 roughness 0.005 reflection 0.12 }
            }
        #end
    }
#end
