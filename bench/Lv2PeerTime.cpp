// Times LV2 plug-ins through the project's lilv host (Lv2PeerHost): each
// URI at its defaults on 512-frame stereo blocks at 48 kHz (a mono plug-in
// as two instances), seven rounds of 200 blocks, the least thread CPU per
// second of audio. Where lv2bench refuses a plug-in (one that needs the
// options feature, as ZamEQ2 and ZamCompX2 do) this host loads it.
//   lv2_peer_time URI...
#include "bench/PeerRounds.h"

#include <cstdio>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    for (int a = 1; a < argc; ++a)
    {
        const std::string uri = argv[a];
        std::vector<PeerRounds::Contender> contenders;
        std::string notes;
        PeerRounds::addPeer (
            contenders, "played as", uri, [] (PeerRounds::Peer&) {}, notes);
        if (contenders.empty())
        {
            std::printf ("  %s: not timed (%s)\n", uri.c_str(), notes.c_str());
            continue;
        }
        PeerRounds::run (contenders);
        std::printf ("  %s: %.3f ms CPU per s of audio, rtf_pct=%.3f%s%s\n", uri.c_str(), contenders[0].best,
                     contenders[0].best / 10.0, notes.empty() ? "" : "; ", notes.c_str());
    }
    return 0;
}
