#pragma once

// What every stage is prepared with. A stage that needs more (its bank's voicing, where its
// amount starts, how the audition switches stand) takes a spec of its own holding this one.
struct StageSpec
{
    double sampleRate = 44100.0;
    int maxBlockSize = 1;
};
