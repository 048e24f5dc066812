#pragma once
// What the page takes away from the open documents: the files it downloads (a MIDI file, or a
// picture of the stack's rows), and the host thread's share of a document's sound to hear (what
// SoundCache renders and keeps).
//
// Threads: the host thread's alone (HostThread.h): the player's calls, the layers' drawing,
// reading the documents. Failures thrown as corvena::Failure or NotFound (Errors.h).

#include <cstdint>
#include <string>
#include <vector>

#include "Host.h"
#include "platform/midi/MidiFile.h"
#include "serve/Folder.h"
#include "serve/workspace/Errors.h"
#include "serve/workspace/Options.h"

namespace corvena::host::serve {

class OpenDocuments;
class Stacks;

class Exports {
public:
    Exports(Host& host, const Folder& folder, OpenDocuments& documents, Stacks& stacks, const WorkspaceOptions& options);

    // What the sound of document id needs from the host thread, at its revision: its audio
    // regions rendered through the player (as `corvena play --output` does) into a WAV file in
    // scratch (a folder of the server's own, not the documents'), and the channel messages of its
    // notes (as `corvena render` hears them), for the soundfont to render on another thread. An
    // event with a media file sounds through the player alone (its pitch, if any, describes that
    // sound). Failure (Input) when it holds neither, or as play and render refuse a document;
    // media files outside the folder are refused as every path is.
    struct SoundPlan {
        std::uint64_t revision = 0;
        std::string name;          // the document's name in messages
        std::string regions;       // the regions' WAV (32-bit float), or empty
        std::vector<midi::Message> notes;  // empty without notes
    };
    SoundPlan planSound(int id, const std::string& scratch);

    // A file made of documents for the page to download.
    struct Download {
        std::string bytes;
        std::string contentType;
        std::string fileName;  // a plain name: letters, digits, "-", "_", "." and spaces, with its extension
    };
    // The documents ids as format: "midi" (one document, as `corvena export` writes it), or
    // "png", "svg" or "pdf" (the stack's rows as the page shows them, one under another, at zoom
    // 1, each row `corvena draw`'s picture of its view and document), the rows hidden (indices in
    // the stack's order) left out. Failure (Usage) for another format, a MIDI file of several
    // documents or a picture of no row; (Input) for a MIDI file without a note.
    Download download(const std::vector<int>& ids, const std::string& format, const std::vector<int>& hidden = {});

private:
    Host& host_;
    const Folder& folder_;
    OpenDocuments& documents_;
    Stacks& stacks_;
    WorkspaceOptions options_;
};

}  // namespace corvena::host::serve
