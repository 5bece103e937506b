// Brass switch plate lettered ON over BYPASS with a bat-handle lever. The
// caller declares Up (1: lever to ON, 0: lever to BYPASS). Units are image
// pixels at 1x (160 x 248).
#include "common.inc"

#ifndef (Up) #declare Up = 1; #end

camera {
    orthographic
    location <0, 0, -400>
    look_at <0, 0, 0>
    right x * 160 up y * 248
}

#macro Engrave(Str, Size, Y)
    #local T = text { ttf "LiberationSans-Bold.ttf" Str 1, 0 scale <Size, Size, 4> }
    #local Mn = min_extent(T);
    #local Mx = max_extent(T);
    #local Shift = <-(Mn.x + Mx.x) / 2, Y - (Mn.y + Mx.y) / 2, 0>;
    object { T translate Shift + z * -11 }
#end

// paint filling an engraving to just below the surface


#macro Fill(Str, Size, Y)
    #local T = text { ttf "LiberationSans-Bold.ttf" Str 1, 0 scale <Size, Size, 4> }
    #local Mn = min_extent(T);
    #local Mx = max_extent(T);
    object { T scale <1, 1, 0.2> translate <-(Mn.x + Mx.x) / 2, Y - (Mn.y + Mx.y) / 2, -7.5> texture { BlackPaint } }
#end

#macro Screw(X, Y, A)
    difference {
        sphere { 0, 6 scale <1, 1, 0.45> }
        box { <-7, -0.9, -4>, <7, 0.9, 0> rotate z * A }
        translate <X, Y, -8>
        texture { Brass }
    }
#end

difference {
    superellipsoid { <0.15, 0.22> scale <74, 118, 4> translate z * -4 }
    Engrave("ON", 30, 88)
    Engrave("BYPASS", 24, -90)
    texture { AgedBrass }
}
Fill("ON", 30, 88)
Fill("BYPASS", 24, -90)
Screw(-60, 104, 30)
Screw(60, 104, 100)
Screw(-60, -104, 150)
Screw(60, -104, 65)

// knurled nut and threaded bushing
difference {
    cylinder { <0, 0, -8>, <0, 0, -14>, 21 }
    #declare I = 0;
    #while (I < 36)
        cylinder { <21.5, 0, -7>, <21.5, 0, -15>, 1.4 rotate z * I * 10 }
        #declare I = I + 1;
    #end
    texture { Brass }
}
cylinder { <0, 0, -14>, <0, 0, -22>, 11 texture { Brass } }
torus { 11, 1.2 rotate x * 90 translate z * -22 texture { Brass } }

// lever: a tapered bat handle with a ball end
#declare Tilt = (Up ? 50 : -50);
union {
    sphere { 0, 7.5 }
    cone { <0, 0, 0>, 5.2, <0, 0, -48>, 3.4 }
    sphere { <0, 0, -48>, 6.5 }
    texture {
        pigment { rgb <0.78, 0.78, 0.76> }
        finish { ambient 0 diffuse 0.25 specular 0.9 roughness 0.004 metallic reflection { 0.6 metallic } }
    }
    rotate x * Tilt
    translate z * -20
}
