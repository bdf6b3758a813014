// The German boxes the library and the manager show for a status code.
#include <gtest/gtest.h>

#include <string>

#include "shared/status_texts.h"

namespace zel44 {
namespace {

// The blank before the closing quote belongs to the name: the case for -55 expects it inside the
// German quotes. The two numbers are the requested rate and the rate of the external clock, in
// that order, as the case for -54 shows with 44100 Hz asked for and 48000 Hz found.
const DeviceContext kSpdifOut{"Zel44 S/PDIF Playback ", 44100, 48000};
const DeviceContext kAnalogIn{"Zel44 Analog Record 1-2", 44100, 48000};

// One row of the table: code and context go in, while caption, icon and text must come out
// unchanged. The string in what is printed when a check fails, since the loop would not show
// otherwise which row it was on.
struct TextCase {
  const char* what;
  Status code;
  ReportContext context;
  const char* caption;
  std::uint32_t icon;
  std::string text;
};

// The code decides how the context is used. A fixed text ignores it, a card text puts the number
// after "Karte #", and a device text quotes the name, or leaves two blanks in a row when there is
// no device. A format text fills %s and %d only from a device; with std::monostate the
// placeholders stay in the text as they are.
TEST(StatusTexts, ComposedTextsStandExactly) {
  // In these rows the caption "Zel44 Warnung" goes with kIconInformation and the other captions
  // with kIconStop. The undefined codes cover a gap inside the table (-13), a positive number (5)
  // and the first code past its end (-62).
  const TextCase cases[] = {
      {"fixed text", ERR_NO_MEMORY, std::monostate{}, "Zel44 Fehler", kIconStop,
       "Der Zel44 Treiber konnte nicht initialisiert werden. \r\nNicht genügend Speicher verfügbar."
       "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
      {"fixed text ignores a context", ERR_VERSION, CardContext{3}, "Zel44 Initialisierungsfehler", kIconStop,
       "Der Zel44 Treiber konnte nicht initialisiert werden. \r\nFalsche Version des Moduls Zel44.SYS"
       "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
      {"card text for -30 on card 2", ERR_FPGA, CardContext{2}, "Zel44 Initialisierungsfehler", kIconStop,
       "Die Hardware der Zel44 Karte #2 konnte nicht initialisiert werden. \r\n"
       "Fpga konnte nicht initialisiert werden.\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
      {"card text of an error class", ERR_RBT_READ, CardContext{1}, "Zel44 Fehler", kIconStop,
       "Die Hardware der Zel44 Karte #1 konnte nicht initialisiert werden. \r\n"
       "Fehler beim Lesen der Datei RBT Datei."},
      {"card text of a rarely seen code", -21, CardContext{4}, "Zel44 Initialisierungsfehler", kIconStop,
       "Die Hardware der Zel44 Karte #4 konnte nicht initialisiert werden. \r\n"
       "Die Playcounter der Zel44 ließen sich nicht zurücksetzen. \r\n"
       "Keine Audiofunktionen auf diesem Gerät verfügbar."},
      {"device text for -55", ERR_SPDIF_DIRECTION, kSpdifOut, "Zel44 Fehler", kIconStop,
       "Das Gerät \"Zel44 S/PDIF Playback \" konnte nicht geöffnet werden. \r\n"
       "Gleichzeitige Aufnahme und Wiedergabe nicht möglich."
       "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
      {"device text without a device", ERR_EVENT_OPEN, std::monostate{}, "Zel44 Initialisierungsfehler", kIconStop,
       "Das Gerät  konnte nicht geöffnet werden. \r\n"
       "Fehler beim Öffnen eines Kernel Ereignisobjekts."
       "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
      {"device text of -5 runs long", ERR_BUSY, kAnalogIn, "Zel44 Fehler", kIconStop,
       "Das Gerät \"Zel44 Analog Record 1-2\" konnte nicht geöffnet werden. \r\n"
       "Das Aktivieren dieses Gerätes macht eine Reinitialisierung der Hardware notwendig.\r\n"
       "Dies ist derzeit nicht möglich, da andere Geräte der Karte arbeiten."
       "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
      {"warning -54 with both rates", ERR_EXTERNAL_RATE, kAnalogIn, "Zel44 Warnung", kIconInformation,
       "Die für das Gerät \"Zel44 Analog Record 1-2\" geforderte Samplerate von 44100 Hz kann nicht "
       "bereitgestellt werden.\r\nDer externe Clock entspricht einer Samplerate von 48000 Hz."},
      {"warning -52 with both rates", ERR_RATE_MISMATCH, DeviceContext{"X", 32000, 44100}, "Zel44 Warnung",
       kIconInformation,
       "Die für das Gerät \"X\" geforderte Samplerate von 32000 Hz stimmt nicht mit der des angeschlossenen "
       "und Clock Generators (44100 Hz) überein."},
      {"format text without a device keeps its placeholders", ERR_NO_LOCK, std::monostate{}, "Zel44 Warnung",
       kIconInformation,
       "Die für das Gerät \"%s\" geforderte Samplerate von %d Hz kann nicht bereitgestellt werden.\r\n"
       "Die Zel44 Hardware konnte sich nicht auf den externen Clock einstellen (No Lock)."},
      {"format text without placeholders", ERR_RATE_CONFLICT, kAnalogIn, "Zel44 Fehler", kIconStop,
       "Die analogen Aufnahme- und Wiedergabekanäle können nur mit der selben Samplerate arbeiten."},
      {"undefined code inside the table", -13, std::monostate{}, "Internal Error", kIconStop, "Undefined ErrId"},
      {"undefined code above success", 5, std::monostate{}, "Internal Error", kIconStop, "Undefined ErrId"},
      {"undefined code below the table", -62, CardContext{1}, "Internal Error", kIconStop, "Undefined ErrId"},
  };
  for (const auto& c : cases) {
    const auto message = compose_status_message(c.code, c.context);
    // An empty optional must not be dereferenced, so a missing message ends the whole test here,
    // while a wrong text, caption or icon is reported and the loop goes on to the next row.
    ASSERT_TRUE(message.has_value()) << c.what;
    EXPECT_EQ(message->text, c.text) << c.what;
    EXPECT_EQ(message->caption, c.caption) << c.what;
    EXPECT_EQ(message->icon, c.icon) << c.what;
  }
}

// These codes yield an empty optional rather than an empty text. Each is tried without a context
// and with a device, so a context alone must not bring up a message.
TEST(StatusTexts, SuccessNoCardAndAlreadyOpenShowNothing) {
  for (const Status code : {STATUS_OK, CARD_ABSENT, ERR_ALREADY_OPEN}) {
    EXPECT_FALSE(compose_status_message(code, std::monostate{}).has_value()) << code;
    EXPECT_FALSE(compose_status_message(code, kAnalogIn).has_value()) << code;
  }
}

// Walks the table from -1 down to -61 and sorts each code into one of three kinds: undefined,
// silent, or listed with a text of its own.
TEST(StatusTexts, EveryListedCodeHasAClassAndText) {
  for (Status code = -1; code >= -61; --code) {
    const StatusRow& row = find_status_row(code);
    // The gaps are -9 to -16 and -32 to -48, both ends included: 8 + 17 = 25 of the 61 codes. A
    // code newly defined inside a gap must be taken out of this condition, or the test fails for
    // it.
    const bool undefined = (code <= -9 && code >= -16) || (code <= -32 && code >= -48);
    if (undefined) {
      EXPECT_EQ(row.cls, MessageClass::Default) << code;
      EXPECT_EQ(row.text, "Undefined ErrId") << code;
    } else if (code == ERR_ALREADY_OPEN) {
      EXPECT_EQ(row.cls, MessageClass::None);
    } else {
      // Comparing the code stored in the row catches a table whose rows have shifted: a
      // neighbour's row would still have a text and a class.
      EXPECT_EQ(row.code, code);
      EXPECT_FALSE(row.text.empty()) << code;
      EXPECT_NE(row.cls, MessageClass::Default) << code;
    }
  }
}

TEST(StatusTexts, GermanCharactersAreUtf8) {
  const auto message = compose_status_message(ERR_EVENT_OPEN, kSpdifOut);
  ASSERT_TRUE(message.has_value());
  // The literal is split because a hex escape takes in all hex digits that follow it, and the "ff"
  // of "ffnen" would be read as part of \x96. In a single-byte Windows code page these letters
  // would be one byte each, and the search would find nothing.
  EXPECT_NE(message->text.find("\xC3\x96" "ffnen"), std::string::npos);  // Öffnen
  EXPECT_NE(message->text.find("ge\xC3\xB6" "ffnet"), std::string::npos);  // geöffnet
  EXPECT_NE(find_status_row(-21).text.find("lie\xC3\x9F" "en"), std::string::npos);  // ließen
}

}  // namespace
}  // namespace zel44
