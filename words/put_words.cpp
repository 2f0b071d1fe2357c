#include "words/put_words.h"

#include <cstdarg>
#include <cstdio>

#include "words/words.h"

namespace {

// A text built piece by piece into the caller's buffer, as snprintf would
// build it: what does not fit is counted, not written.
class Phrase {
public:
    Phrase(char* text, std::size_t size) : text_(text), size_(size) {
        if (size_ > 0) {
            text_[0] = '\0';
        }
    }

#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    Phrase&
    add(const char* pattern, ...) {
        va_list arguments;
        va_start(arguments, pattern);
        char* at = length_ < size_ ? text_ + length_ : nullptr;
        const std::size_t room = length_ < size_ ? size_ - length_ : 0;
        const int written = std::vsnprintf(at, room, pattern, arguments);
        va_end(arguments);
        if (written > 0) {
            length_ += static_cast<std::size_t>(written);
        }
        return *this;
    }

    Phrase& address(const SectorAddress& at) {
        char place[kSectorAddressTextBytes];
        formatSectorAddress(at, place, sizeof place);
        return add("%s", place);
    }

    std::size_t length() const { return length_; }

private:
    char* text_;
    std::size_t size_;
    std::size_t length_ = 0;
};

// Images count from 1 wherever a person reads them.
int shown(int image) { return image + 1; }

// "the header of record C25 H1 R1 N1 on track 51 of image 1", and the
// other parts of an image by the same words.
void addPart(Phrase& phrase, const PutRefusalFacts& facts) {
    const int image = shown(facts.otherImage);
    switch (facts.part) {
        case PutPart::imageHeader:
            phrase.add("the header of image %d", image);
            return;
        case PutPart::record: {
            char id[64];
            formatSectorId(facts.id[0], facts.id[1], facts.id[2], facts.id[3], id, sizeof id);
            phrase.add("the header of record %s on track %d of image %d", id, facts.track, image);
            return;
        }
        case PutPart::walkEnd:
            phrase.add("the header at which the walk through track %d of image %d ends",
                       facts.track, image);
            return;
        case PutPart::signature:
            phrase.add("the signature of image %d", image);
            return;
        case PutPart::filePut:
        case PutPart::otherFile:
            phrase.add("%s of image %d, %s", facts.otherName, image, kindName(facts.otherKind));
            return;
    }
}

// A FILE refused by its name: no file of the set, no image of its disk, or
// a name given twice.
void addNameRefusal(Phrase& phrase, const PutRefusalFacts& facts) {
    if (facts.code == PutRefusalCode::notAnEntry) {
        phrase.add("\"%s\" is no file of disk A, B or C", facts.name);
        if (facts.otherName[0] != '\0') {
            phrase.add(" (to put it as %s, say %s)", facts.otherName, facts.otherPath);
        }
    } else if (facts.code == PutRefusalCode::noSuchDisk) {
        phrase.add("no image is %s, which holds %s", kindName(facts.otherKind), facts.name);
    } else {
        phrase.add("%s is given twice (first as %s)", facts.name, facts.otherPath);
    }
}

// A FILE longer or shorter than its entry.
void addSizeRefusal(Phrase& phrase, const PutRefusalFacts& facts) {
    if (facts.size < 0) {
        phrase.add("more than %lld", static_cast<long long>(facts.entrySize));
    } else {
        phrase.add("%lld", static_cast<long long>(facts.size));
    }
    phrase.add(" bytes, but %s holds %lld", facts.name, static_cast<long long>(facts.entrySize));
    if (facts.code == PutRefusalCode::tooSmall) {
        phrase.add(" (--pad fills it up with zeros)");
    }
}

// Where the entry's sectors cannot take the file: its run breaks off,
// reaches a byte twice, or lies over a header.
void addPlaceRefusal(Phrase& phrase, const PutRefusalFacts& facts) {
    const long long offset = static_cast<long long>(facts.offset);
    if (facts.code == PutRefusalCode::runBreaks) {
        char why[kRunBreakTextBytes];
        formatRunBreak(facts.runBreak, why, sizeof why);
        phrase.add("%s is damaged in image %d: %s", facts.name, shown(facts.image), why);
    } else if (facts.code == PutRefusalCode::writtenTwice) {
        phrase.add("in image %d, %s's sectors ", shown(facts.image), facts.name)
            .address(facts.otherAt)
            .add(" and ")
            .address(facts.at)
            .add(" share bytes (from offset %lld): a byte of the file would be written twice",
                 offset);
    } else {
        phrase.add("%s's sector ", facts.name)
            .address(facts.at)
            .add(" of image %d lies over ", shown(facts.image));
        addPart(phrase, facts);
        phrase.add(" (offset %lld)", offset);
    }
}

// A signature the file would change, by which d88cut would no longer (or
// newly) recognise an image.
void addSignatureRefusal(Phrase& phrase, const PutRefusalFacts& facts) {
    if (facts.signature != nullptr) {
        phrase.add("%s would change the signature \"%s\" by which d88cut recognises image %d as %s",
                   facts.name, facts.signature->tag, shown(facts.image),
                   kindName(facts.signature->kind));
    } else {
        phrase.add("%s would make image %d carry a disk's signature", facts.name,
                   shown(facts.image));
    }
}

// Two writes that want different bytes at one place: one file's, through
// two images that share them, or two files'.
void addDiffersRefusal(Phrase& phrase, const PutRefusalFacts& facts) {
    if (facts.otherName[0] == '\0') {
        phrase.add("%s would go to ", facts.name)
            .address(facts.otherAt)
            .add(" of image %d and to ", shown(facts.otherImage))
            .address(facts.at)
            .add(" of image %d, which share bytes, with different bytes for them",
                 shown(facts.image));
    } else {
        phrase.add("%s and %s would write different bytes to ", facts.otherName, facts.name)
            .address(facts.at)
            .add(" of image %d (from offset %lld)", shown(facts.image),
                 static_cast<long long>(facts.offset));
    }
}

// Walks too long to check, one track's or all of them together.
void addUnplacedRefusal(Phrase& phrase, const PutRefusalFacts& facts) {
    if (facts.everyRecord) {
        phrase.add(
            "the walks through the images' tracks pass more than %lld records "
            "in all, too many to check",
            static_cast<long long>(facts.limit));
    } else {
        phrase.add(
            "image %d: the walk through track %d passes more than %lld records, too "
            "many to check",
            shown(facts.image), facts.track, static_cast<long long>(facts.limit));
    }
}

}  // namespace

std::size_t formatPutRefusal(const PutRefusalFacts& facts, char* text, std::size_t size) {
    Phrase phrase(text, size);
    if (facts.code != PutRefusalCode::unplaced) {
        phrase.add("%s: ", facts.path);
    }
    switch (facts.code) {
        case PutRefusalCode::notAnEntry:
        case PutRefusalCode::noSuchDisk:
        case PutRefusalCode::givenTwice:
            addNameRefusal(phrase, facts);
            break;
        case PutRefusalCode::tooLarge:
        case PutRefusalCode::tooSmall:
            addSizeRefusal(phrase, facts);
            break;
        case PutRefusalCode::runBreaks:
        case PutRefusalCode::writtenTwice:
        case PutRefusalCode::overHeader:
            addPlaceRefusal(phrase, facts);
            break;
        case PutRefusalCode::changesSignature:
            addSignatureRefusal(phrase, facts);
            break;
        case PutRefusalCode::differs:
            addDiffersRefusal(phrase, facts);
            break;
        case PutRefusalCode::alsoChanges:
            phrase.add("%s would also change %s of image %d, %s", facts.name, facts.otherName,
                       shown(facts.otherImage), kindName(facts.otherKind));
            break;
        case PutRefusalCode::unplaced:
            addUnplacedRefusal(phrase, facts);
            break;
        case PutRefusalCode::readsBackOtherwise:
            phrase.add("the new file read back differs from the plan: ");
            addPart(phrase, facts);
            phrase.add(facts.part == PutPart::filePut ? " is not what was put there" : " changes");
            break;
    }
    return phrase.length();
}
