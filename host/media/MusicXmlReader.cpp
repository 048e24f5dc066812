// Reading MusicXML (score-partwise or score-timewise, plain or in an .mxl archive) into an event document.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include <fmt/format.h>
#include <pugixml.hpp>
#include <zip.h>

#include "CorvenaApi/Names.h"
#include "media/MidiPerformance.h"
#include "media/MusicXml.h"
#include "platform/core/Error.h"

namespace corvena::host::musicxml {

namespace {

constexpr std::size_t kMaxArchiveEntry = std::size_t{256} << 20;  // bytes of one .mxl entry, unpacked
constexpr double kMaxQuarters = 1e9;                             // a position or length beyond this is no score's

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

[[noreturn]] void refuse(const std::string& subject, const std::string& reason, const std::string& place = {}) {
    throw Failure(ErrorKind::Input, subject, reason, place);
}

// -- .mxl --------------------------------------------------------------------------------------

class Archive {
public:
    Archive(std::string_view bytes, const std::string& subject) : subject_(subject) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (source) zip_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!zip_) {
            if (source) zip_source_free(source);
            const std::string why = zip_error_strerror(&error);
            zip_error_fini(&error);
            refuse(subject, "a damaged .mxl archive: " + why);
        }
        zip_error_fini(&error);
    }
    ~Archive() { zip_discard(zip_); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool has(const std::string& name) const { return zip_name_locate(zip_, name.c_str(), 0) >= 0; }

    std::string read(const std::string& name) const {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(zip_, name.c_str(), 0, &stat) != 0) refuse(subject_, fmt::format("the .mxl archive holds no {}", name));
        if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxArchiveEntry)
            refuse(subject_, fmt::format("{} in the .mxl archive unpacks to more than {} MiB", name, kMaxArchiveEntry >> 20));
        zip_file_t* file = zip_fopen(zip_, name.c_str(), 0);
        if (!file) refuse(subject_, fmt::format("{} in the .mxl archive cannot be read: {}", name, zip_strerror(zip_)));
        std::string text;
        char buffer[65536];
        zip_int64_t n = 0;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > kMaxArchiveEntry) break;
        }
        zip_fclose(file);
        if (n < 0) refuse(subject_, fmt::format("{} in the .mxl archive is damaged", name));
        if (text.size() > kMaxArchiveEntry)
            refuse(subject_, fmt::format("{} in the .mxl archive unpacks to more than {} MiB", name, kMaxArchiveEntry >> 20));
        return text;
    }

    // The first entry that is no part of META-INF and ends in .musicxml or .xml.
    std::string firstScore() const {
        const zip_int64_t count = zip_get_num_entries(zip_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
            if (!name) continue;
            const std::string_view n(name);
            if (startsWith(n, "META-INF/")) continue;
            if ((n.size() > 9 && n.substr(n.size() - 9) == ".musicxml") || (n.size() > 4 && n.substr(n.size() - 4) == ".xml")) return name;
        }
        refuse(subject_, "the .mxl archive holds no score (no META-INF/container.xml, no .musicxml entry)");
    }

private:
    std::string subject_;
    zip_t* zip_ = nullptr;
};

// The score inside an .mxl archive, and its name in it.
std::pair<std::string, std::string> scoreOfArchive(std::string_view bytes, const std::string& subject) {
    Archive archive(bytes, subject);
    std::string path;
    if (archive.has("META-INF/container.xml")) {
        const std::string container = archive.read("META-INF/container.xml");
        pugi::xml_document doc;
        if (doc.load_buffer(container.data(), container.size()))
            for (auto rootfile : doc.child("container").child("rootfiles").children("rootfile")) {
                const std::string type = rootfile.attribute("media-type").value();
                if (type.empty() || type == "application/vnd.recordare.musicxml+xml") {
                    path = rootfile.attribute("full-path").value();
                    break;
                }
            }
    }
    if (path.empty()) path = archive.firstScore();
    return {archive.read(path), path};
}

// -- The score ---------------------------------------------------------------------------------

struct ReadNote {
    double start, end;  // quarters
    double pitch, endPitch;
    bool glissando = false;
    double volume = 0;
    bool hasVolume = false;
    std::size_t part;
};

class Reader {
public:
    Reader(std::string_view text, std::string subject, ReadReport& report)
        : text_(text), subject_(std::move(subject)), report_(report) {}

    // root is a <score-partwise>, or a <score-timewise> read as its partwise arrangement: each
    // part's measures, in the score's order, are the <part> elements of its id inside the
    // <measure> elements (the parts in the order of the part list, then those it leaves out).
    void read(const pugi::xml_node root) {
        std::map<std::string, std::string> names;
        std::vector<std::string> listed;
        for (auto sp : root.child("part-list").children("score-part")) {
            const std::string name = sp.child("part-name").text().get();
            names[sp.attribute("id").value()] = name;
            listed.push_back(sp.attribute("id").value());
        }
        const auto readOne = [&](const std::string& id, const std::vector<pugi::xml_node>& measures) {
            const auto it = names.find(id);
            partNames_.push_back(it != names.end() && !it->second.empty() ? it->second : id);
            readPart(measures, partNames_.size() - 1);
        };
        if (std::string_view(root.name()) == "score-partwise") {
            for (auto part : root.children("part")) {
                const auto measures = part.children("measure");
                readOne(part.attribute("id").value(), std::vector<pugi::xml_node>(measures.begin(), measures.end()));
            }
            return;
        }
        std::vector<std::string> ids;
        std::map<std::string, std::vector<pugi::xml_node>> measuresOf;
        for (const auto& id : listed)
            if (measuresOf.emplace(id, std::vector<pugi::xml_node>()).second) ids.push_back(id);
        for (auto measure : root.children("measure")) {
            std::map<std::string, bool> met;  // a part twice in one measure: its first
            for (auto part : measure.children("part")) {
                const std::string id = part.attribute("id").value();
                if (met[id]) continue;
                met[id] = true;
                auto [it, added] = measuresOf.emplace(id, std::vector<pugi::xml_node>());
                if (added) ids.push_back(id);
                it->second.push_back(part);
            }
        }
        for (const auto& id : ids)
            if (!measuresOf[id].empty()) readOne(id, measuresOf[id]);
    }

    ObjectRef document(const std::string& name, double a4) {
        // The tempo map in quarters: 120 until the first mark (MusicXML's default).
        std::stable_sort(tempi_.begin(), tempi_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        if (tempi_.empty() || tempi_.front().first > 0) tempi_.insert(tempi_.begin(), {0.0, 120.0});
        std::vector<std::pair<double, double>> marks;  // quarter, bpm: one per quarter, the last there holding
        for (const auto& t : tempi_) {
            if (!marks.empty() && marks.back().first == t.first) marks.back().second = t.second;
            else marks.push_back(t);
        }
        std::vector<double> secondsOfMark(marks.size(), 0.0);
        for (std::size_t i = 1; i < marks.size(); ++i)
            secondsOfMark[i] = secondsOfMark[i - 1] + (marks[i].first - marks[i - 1].first) * 60.0 / marks[i - 1].second;
        const auto seconds = [&](double q) {
            auto it = std::upper_bound(marks.begin(), marks.end(), q, [](double x, const auto& m) { return x < m.first; });
            const std::size_t i = it == marks.begin() ? 0 : static_cast<std::size_t>(it - marks.begin()) - 1;
            return secondsOfMark[i] + (q - marks[i].first) * 60.0 / marks[i].second;
        };

        auto document = CorvenaObject::make();
        document->setValueForKey(Value(name), keys::name);
        auto tempi = std::make_shared<ObjectList>();
        for (std::size_t i = 0; i < marks.size(); ++i) {
            auto o = CorvenaObject::make();
            o->setValueForKey(Value(secondsOfMark[i]), keys::start);
            o->setValueForKey(Value(static_cast<int>(std::lround(std::clamp(60e6 / marks[i].second, 1.0, 16777215.0)))),
                              "microsecondsPerQuarter");
            o->setValueForKey(Value(marks[i].second), "beatsPerMinute");
            tempi->push_back(o);
        }
        document->setValueForKey(Value(tempi), kTempoChangesKey);
        auto signatures = std::make_shared<ObjectList>();
        for (const auto& [q, beats, type] : times_) {
            auto o = CorvenaObject::make();
            o->setValueForKey(Value(seconds(q)), keys::start);
            o->setValueForKey(Value(beats), "numerator");
            o->setValueForKey(Value(type), "denominator");
            signatures->push_back(o);
        }
        if (!signatures->empty()) document->setValueForKey(Value(signatures), kTimeSignaturesKey);
        auto keySignatures = std::make_shared<ObjectList>();
        for (const auto& k : keys_) {
            auto o = CorvenaObject::make();
            o->setValueForKey(Value(seconds(k.at)), keys::start);
            o->setValueForKey(Value(k.fifths), "fifths");
            if (!k.mode.empty()) o->setValueForKey(Value(k.mode), "mode");
            keySignatures->push_back(o);
        }
        if (!keySignatures->empty()) document->setValueForKey(Value(keySignatures), kKeySignaturesKey);

        std::stable_sort(notes_.begin(), notes_.end(), [](const ReadNote& a, const ReadNote& b) {
            return a.start < b.start || (a.start == b.start && a.pitch < b.pitch);
        });
        const auto frequencyOf = [a4](double pitch) { return a4 * std::pow(2.0, (pitch - 69.0) / 12.0); };
        for (const auto& n : notes_) {
            auto e = CorvenaObject::make();
            const double start = seconds(n.start);
            e->setValueForKey(Value(start), keys::start);
            e->setValueForKey(Value(seconds(n.end) - start), keys::duration);
            e->setValueForKey(Value(n.pitch), keys::pitchF);
            e->setValueForKey(Value(frequencyOf(n.pitch)), keys::frequency);
            if (n.glissando) {
                e->setValueForKey(Value(frequencyOf(n.endPitch)), keys::frequencyB);
                e->setValueForKey(Value(n.endPitch > n.pitch ? 1 : 0), keys::glissandoDirection);
            }
            if (n.hasVolume) e->setValueForKey(Value(n.volume), keys::volume);
            e->setValueForKey(Value(partNames_[n.part]), "track");
            document->addSubObject(e);
        }
        document->update();
        return document;
    }

private:
    // "LINE:COLUMN" of node in the text.
    std::string placeOf(const pugi::xml_node node) const {
        const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, node.offset_debug()));
        return placeAt(text_, offset);
    }

public:
    static std::string placeAt(std::string_view text, std::size_t offset) {
        offset = std::min(offset, text.size());
        std::size_t line = 1, lineStart = 0;
        for (std::size_t i = 0; i < offset; ++i)
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        return fmt::format("{}:{}", line, offset - lineStart + 1);
    }

private:
    // The number in node's text, or what to do when there is none: a fault at node.
    double number(const pugi::xml_node node, const char* what, double low, double high) const {
        if (!node) refuse(subject_, fmt::format("no {} where one is needed", what));
        const std::string_view text = node.text().get();
        const auto first = text.find_first_not_of(" \t\r\n");
        const auto last = text.find_last_not_of(" \t\r\n");
        double value = NAN;
        if (first != std::string_view::npos) {
            const auto body = text.substr(first, last - first + 1);
            const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
            if (ec != std::errc() || end != body.data() + body.size()) value = NAN;
        }
        if (!(value >= low && value <= high))
            refuse(subject_, fmt::format("<{}> is {} \"{}\": {} from {} to {}", node.name(), what, text, "a number", low, high),
                   placeOf(node));
        return value;
    }

    static double attributeNumber(const pugi::xml_attribute a) {
        const std::string_view text = a.value();
        double value = NAN;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value) ? value : NAN;
    }

    void readSound(const pugi::xml_node sound, double at, double& volume, bool& hasVolume) {
        if (const auto tempo = sound.attribute("tempo")) {
            const double bpm = attributeNumber(tempo);
            if (bpm > 0 && bpm <= 1e5) tempi_.push_back({at, bpm});
            else ++report_.badTempi;
        }
        if (const auto dynamics = sound.attribute("dynamics")) {
            const double percent = attributeNumber(dynamics);
            if (percent > 0) {
                volume = volumeOfPercent(percent);
                hasVolume = true;
            }
        }
    }

    static double volumeOfPercent(double percent) { return 20.0 * std::log10(percent * 0.9 / 127.0); }

    // A part's measures (partwise, the <measure> elements; timewise, the part's element in each),
    // each holding its notes, attributes and directions.
    void readPart(const std::vector<pugi::xml_node>& measures, std::size_t index) {
        double divisions = 1;
        double position = 0;  // quarters, where the part's next measure starts
        double volume = 0;
        bool hasVolume = false;
        std::map<std::string, std::size_t> tied;   // voice and pitch -> the note that a tie goes on from
        std::map<int, std::size_t> slides;         // slide number -> the note it starts on
        for (const auto measure : measures) {
            const double measureStart = position;
            double at = measureStart, furthest = measureStart, lastStart = measureStart;
            const auto quartersOf = [&](const pugi::xml_node parent) {
                if (!parent.child("duration")) refuse(subject_, fmt::format("<{}> without <duration>", parent.name()), placeOf(parent));
                return number(parent.child("duration"), "a duration", 0, kMaxQuarters) / divisions;
            };
            for (auto child : measure.children()) {
                const std::string_view what = child.name();
                if (what == "attributes") {
                    if (auto d = child.child("divisions")) divisions = number(d, "a division count", 1e-9, 1e9);
                    for (auto time : child.children("time")) {
                        int b = 0, t = 0;
                        const std::string_view bt = time.child("beats").text().get(), tt = time.child("beat-type").text().get();
                        std::from_chars(bt.data(), bt.data() + bt.size(), b);
                        std::from_chars(tt.data(), tt.data() + tt.size(), t);
                        if (index == 0 && b > 0 && t > 0 && b < 1000 && t < 1000) times_.push_back({at, b, t});
                    }
                    if (index == 0)
                        for (auto key : child.children("key")) readKey(key, at);
                } else if (what == "direction") {
                    for (auto sound : child.children("sound")) readSound(sound, at, volume, hasVolume);
                    if (!child.child("sound").attribute("dynamics"))
                        for (auto type : child.children("direction-type"))
                            for (auto dyn : type.children("dynamics"))
                                for (auto mark : dyn.children())
                                    for (const auto& m : {"pp", "p", "mp", "mf", "f", "ff", "ppp", "fff"})
                                        if (std::string_view(mark.name()) == m) {
                                            volume = volumeForMark(m);
                                            hasVolume = true;
                                        }
                } else if (what == "sound") {
                    readSound(child, at, volume, hasVolume);
                } else if (what == "barline") {
                    if (child.child("repeat") || child.child("ending")) ++report_.repeats;
                } else if (what == "backup") {
                    at = std::max(measureStart, at - quartersOf(child));
                } else if (what == "forward") {
                    at += quartersOf(child);
                    furthest = std::max(furthest, at);
                } else if (what == "note") {
                    readNote(child, index, at, lastStart, furthest, divisions, volume, hasVolume, tied, slides);
                }
                if (at > kMaxQuarters) refuse(subject_, "the score runs beyond a billion quarter notes", placeOf(child));
            }
            position = furthest;
        }
    }

    // A traditional key (<fifths> and its <mode>) of the first part, at quarter at: a change of
    // key, or the one in force restated (kept once; of two at one time, the later). A key of one
    // staff alone (number above 1), of other steps (<key-step>) or beyond seven sharps or flats
    // (no signature writes it) is not kept.
    void readKey(const pugi::xml_node key, double at) {
        if (key.attribute("number") && key.attribute("number").as_int(1) != 1) return;
        const pugi::xml_node fifthsNode = key.child("fifths");
        if (!fifthsNode) return;
        const double fifths = number(fifthsNode, "a count of fifths", -1e9, 1e9);
        if (fifths != std::round(fifths))
            refuse(subject_, fmt::format("<fifths> is \"{}\": a whole number", fifthsNode.text().get()), placeOf(fifthsNode));
        if (std::abs(fifths) > 7) return;
        const ReadKey read{at, static_cast<int>(fifths), key.child("mode").text().get()};
        if (!keys_.empty() && keys_.back().at == at) keys_.pop_back();
        if (keys_.empty() || keys_.back().fifths != read.fifths || keys_.back().mode != read.mode) keys_.push_back(read);
    }

    static double volumeForMark(std::string_view mark) {
        static const std::map<std::string_view, int> velocities{{"ppp", 16}, {"pp", 33}, {"p", 49}, {"mp", 64},
                                                                 {"mf", 80},  {"f", 96},   {"ff", 112}, {"fff", 126}};
        return volumeForVelocity(velocities.at(mark));
    }

    static bool hasType(const pugi::xml_node parent, const char* element, const char* type) {
        for (auto n : parent.children(element))
            if (std::string_view(n.attribute("type").value()) == type) return true;
        return false;
    }

    void readNote(const pugi::xml_node note, std::size_t part, double& at, double& lastStart, double& furthest, double divisions,
                  double volume, bool hasVolume, std::map<std::string, std::size_t>& tied, std::map<int, std::size_t>& slides) {
        const bool grace = static_cast<bool>(note.child("grace"));
        const bool chord = static_cast<bool>(note.child("chord"));
        const pugi::xml_node durationNode = note.child("duration");
        const double length = grace || !durationNode ? 0 : number(durationNode, "a duration", 0, kMaxQuarters * divisions) / divisions;
        const double start = chord ? lastStart : at;
        if (!grace && !chord) at += length;
        if (!chord && !grace) lastStart = start;
        furthest = std::max({furthest, at, start + length});

        const pugi::xml_node pitchNode = note.child("pitch");
        if (note.child("rest")) return;
        if (!pitchNode) {
            if (note.child("unpitched")) ++report_.unpitched;
            return;
        }
        const pugi::xml_node stepNode = pitchNode.child("step");
        const std::string_view stepText = stepNode.text().get();
        static constexpr std::string_view kSteps = "C D EF G A B";
        const auto step = stepText.size() == 1 ? kSteps.find(stepText[0]) : std::string_view::npos;
        if (step == std::string_view::npos || stepText[0] == ' ')
            refuse(subject_, fmt::format("<step> is \"{}\": a letter from A to G", stepText), placeOf(stepNode ? stepNode : pitchNode));
        if (!pitchNode.child("octave")) refuse(subject_, "<pitch> without <octave>", placeOf(pitchNode));
        const double octave = number(pitchNode.child("octave"), "an octave", -1, 12);
        double alter = 0;
        if (auto alterNode = pitchNode.child("alter")) {
            alter = number(alterNode, "an alter", -12, 12);
        } else if (auto accidental = note.child("accidental")) {
            // No alter: a microtonal sign stands for its alter (the plain ones say nothing of sound without one).
            const double a = alterOfAccidental(accidental.text().get());
            if (std::isfinite(a) && a != std::round(a)) alter = a;
        }
        const double pitch = 12.0 * (std::floor(octave) + 1) + static_cast<double>(step) + alter;

        pugi::xml_node notations = note.child("notations");
        if (grace) {
            bool endsSlide = false;
            for (auto n : notations.children())
                if ((std::string_view(n.name()) == "slide" || std::string_view(n.name()) == "glissando") &&
                    std::string_view(n.attribute("type").value()) == "stop")
                    endsSlide = endSlide(n, pitch, slides) || endsSlide;
            if (!endsSlide) ++report_.graceNotes;
            return;
        }
        if (note.child("cue")) {
            ++report_.cueNotes;
            return;
        }
        double noteVolume = volume;
        bool noteHasVolume = hasVolume;
        if (const auto dynamics = note.attribute("dynamics")) {
            const double percent = attributeNumber(dynamics);
            if (percent > 0) {
                noteVolume = volumeOfPercent(percent);
                noteHasVolume = true;
            }
        }
        const bool tieStop = hasType(note, "tie", "stop") || hasType(notations, "tied", "stop");
        const bool tieStart = hasType(note, "tie", "start") || hasType(notations, "tied", "start");
        const std::string key = fmt::format("{}|{}|{:.6f}", note.child("voice").text().get(), note.child("staff").text().get(), pitch);
        std::size_t index = notes_.size();
        bool continued = false;
        if (tieStop) {
            const auto it = tied.find(key);
            if (it != tied.end() && std::abs(notes_[it->second].end - start) < 1e-6) {
                index = it->second;
                notes_[index].end = start + length;
                continued = true;
                if (!tieStart) tied.erase(it);
            }
        }
        if (!continued) {
            notes_.push_back(ReadNote{start, start + length, pitch, pitch, false, noteVolume, noteHasVolume, part});
            if (tieStart) tied[key] = index;
        }
        for (auto n : notations.children()) {
            const std::string_view name = n.name();
            if (name != "slide" && name != "glissando") continue;
            const std::string_view type = n.attribute("type").value();
            if (type == "stop") endSlide(n, pitch, slides);
            else if (type == "start") slides[n.attribute("number").as_int(1)] = index;
        }
    }

    bool endSlide(const pugi::xml_node slide, double pitch, std::map<int, std::size_t>& slides) {
        const auto it = slides.find(slide.attribute("number").as_int(1));
        if (it == slides.end()) return false;
        ReadNote& from = notes_[it->second];
        if (pitch != from.pitch) {
            from.endPitch = pitch;
            from.glissando = true;
        }
        slides.erase(it);
        return true;
    }

    std::string_view text_;
    std::string subject_;
    ReadReport& report_;
    std::vector<std::string> partNames_;
    std::vector<ReadNote> notes_;
    std::vector<std::pair<double, double>> tempi_;       // quarter, bpm
    std::vector<std::tuple<double, int, int>> times_;    // quarter, beats, beat type
    struct ReadKey {
        double at;  // quarters
        int fifths;
        std::string mode;  // as written ("minor", "major", "dorian"...), "" for none
    };
    std::vector<ReadKey> keys_;
};

}  // namespace

bool looksLikeMusicXml(std::string_view head) {
    if (startsWith(head, "PK\x03\x04"))
        return head.find("application/vnd.recordare.musicxml") != std::string_view::npos ||
               head.find("META-INF/container.xml") != std::string_view::npos;
    return head.find("<score-partwise") != std::string_view::npos || head.find("<score-timewise") != std::string_view::npos;
}

ObjectRef documentOfMusicXml(std::string_view bytes, const std::string& subject, const std::string& name, double a4,
                             ReadReport* report) {
    ReadReport ignored;
    std::string unpacked, entry;
    if (startsWith(bytes, "PK")) {
        std::tie(unpacked, entry) = scoreOfArchive(bytes, subject);
        bytes = unpacked;
    }
    const std::string where = entry.empty() ? subject : subject + ":" + entry;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed)
        refuse(where, fmt::format("damaged XML: {}", parsed.description()),
               Reader::placeAt(bytes, static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, parsed.offset))));
    pugi::xml_node root = doc.child("score-partwise");
    if (!root) root = doc.child("score-timewise");
    if (!root) refuse(where, "no <score-partwise> or <score-timewise>: not a MusicXML score");
    Reader reader(bytes, where, report ? *report : ignored);
    reader.read(root);
    return reader.document(name, a4);
}

std::string unreadLine(const ReadReport& r) {
    std::vector<std::string> parts;
    const auto add = [&parts](std::size_t n, const char* one, const char* many, const char* why) {
        if (n > 0) parts.push_back(fmt::format("{} {} {}", n, n == 1 ? one : many, why));
    };
    add(r.graceNotes, "grace note", "grace notes", "not read (no time of their own)");
    add(r.cueNotes, "cue note", "cue notes", "not read (they do not sound)");
    add(r.unpitched, "unpitched note", "unpitched notes", "not read (no pitch)");
    add(r.repeats, "repeat or ending", "repeats and endings", "read once, not unfolded");
    add(r.badTempi, "tempo", "tempi", "of no positive number ignored");
    std::string line;
    for (const auto& p : parts) line += (line.empty() ? "" : "; ") + p;
    return line;
}

}  // namespace corvena::host::musicxml
