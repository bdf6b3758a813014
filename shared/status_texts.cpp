#include "shared/status_texts.h"

#include <algorithm>
#include <array>

namespace zel44 {
namespace {

using enum MessageClass;
using enum TextBuilder;

constexpr std::string_view kUndefined = "Undefined ErrId";
// Starts with its own line break, so it can follow a row's text directly. The Device builder
// appends it; a Fixed or Card row that shows this sentence carries it in its own text.
constexpr std::string_view kNoAudio = "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar.";

// Codes -9 to -16 and -32 to -48 are not listed: they take the default row.
constexpr std::array kRows = std::to_array<StatusRow>({
    {-1, Fehler, Fixed,
     "Der Zel44 Treiber konnte nicht initialisiert werden. \r\nNicht genügend Speicher verfügbar."
     "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-2, Fehler, Card, "Fehler beim Lesen der Datei RBT Datei."},
    {-3, Fehler, Card,
     "Die passende .RBT Datei konnte nicht im Systemverzeichnis von Windows gefunden werden."
     "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-4, Fehler, Card,
     "Der Zel44 Treiber konnte nicht initialisiert werden. \r\nFehlende Timerresourcen im Windows System."
     "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-5, Fehler, Device,
     "Das Aktivieren dieses Gerätes macht eine Reinitialisierung der Hardware notwendig.\r\n"
     "Dies ist derzeit nicht möglich, da andere Geräte der Karte arbeiten."},
    {-6, Fehler, Fixed,
     "Die Einstellungen des Zel44 Treibers können derzeit nicht geändert werden.\r\n"
     "Beenden Sie erst alle Anwendungen, welche die Zel44 verwenden."},
    {-7, Fehler, Fixed,
     "Der Zel44 Treiber konnte nicht initialisiert werden. \r\nFehler beim Lesen der Systemregistrierung."
     "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-8, Fehler, Fixed,
     "Der Zel44 Treiber konnte nicht initialisiert werden. \r\nSorry, interner Zeigerfehler."
     "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-17, Init, Fixed,
     "Der Zel44 Treiber konnte nicht initialisiert werden. \r\nDas Modul Zel44.SYS wurde nicht geladen."
     "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-18, Init, Fixed,
     "Der Zel44 Treiber konnte nicht initialisiert werden. \r\nKernel Driver Device konnte nicht geöffnet werden."
     "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-19, Init, Fixed,
     "Der Zel44 Treiber konnte nicht initialisiert werden. \r\nKernel Audio Devices konnten nicht geöffnet werden."
     "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-20, Init, Fixed,
     "Fehler beim Erzeugen eines Kernel Ereignisobjects.\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-21, Init, Card,
     "Die Playcounter der Zel44 ließen sich nicht zurücksetzen. \r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-22, Init, Card, "Die Playcounter der Zel44 laufen nicht. \r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-23, Init, Card,
     "Die Recordcounter der Zel44 ließen sich nicht zurücksetzen. \r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-24, Init, Card, "Die Recordcounter der Zel44 laufen nicht. \r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-25, Init, Card, "IRQ konnte nicht belegt werden.\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-26, Init, Card,
     "Der Interrupt Request der Hardware bleibt unerkannt.\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-27, Init, Fixed,
     "Der Zel44 Treiber konnte nicht initialisiert werden. \r\nFalsche Version des Moduls Zel44.SYS"
     "\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-28, Init, Card,
     "DirectSound Modul konnte nicht initialisiert werden.\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-29, Init, Card, "Midi Modul konnte nicht initialisiert werden.\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-30, Init, Card, "Fpga konnte nicht initialisiert werden.\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-31, Init, Card, "Kartenspeicher fehlerhaft.\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-49, Fehler, Device, "Fehler bei I/O Operation mit Kernel."},
    {-50, None, Fixed, ""},
    {-51, Fehler, Format,
     "Die analogen Aufnahme- und Wiedergabekanäle können nur mit der selben Samplerate arbeiten."},
    {-52, Warnung, Format,
     "Die für das Gerät \"%s\" geforderte Samplerate von %d Hz stimmt nicht mit der des angeschlossenen "
     "und Clock Generators (%d Hz) überein."},
    {-53, Warnung, Format,
     "Die für das Gerät \"%s\" geforderte Samplerate von %d Hz kann nicht bereitgestellt werden.\r\n"
     "Die Zel44 Hardware konnte sich nicht auf den externen Clock einstellen (No Lock)."},
    {-54, Warnung, Format,
     "Die für das Gerät \"%s\" geforderte Samplerate von %d Hz kann nicht bereitgestellt werden.\r\n"
     "Der externe Clock entspricht einer Samplerate von %d Hz."},
    {-55, Fehler, Device, "Gleichzeitige Aufnahme und Wiedergabe nicht möglich."},
    {-56, Fehler, Device, "Fehler beim Erzeugen eines Threads."},
    {-57, Init, Device,
     "Fehler beim Erzeugen eines Kernel Ereignisobjects.\r\nKeine Audiofunktionen auf diesem Gerät verfügbar."},
    {-58, Init, Device, "Fehler beim Öffnen eines Kernel Ereignisobjekts."},
    {-59, Init, Device, "Fehler beim Warten auf Ereignisobjekt."},
    {-60, Fehler, Device, "Adat-Monitoring ist aktiv."},
    {-61, Fehler, Format, "Sorry, Interner Fehler: Diese Fehlermeldung (NoRwP) dürfte nie erscheinen."},
});

// The code stays 0 whatever code was looked up, so a caller cannot read the requested code back
// from this row. Fixed makes the text independent of the context.
constexpr StatusRow kDefaultRow{0, Default, Fixed, kUndefined};

// The format builder: "%s" takes the device's name, the first "%d" the recorded
// rate and the second the rate the kernel reported. Anything else stays as it is.
std::string format_device_text(std::string_view text, const DeviceContext& device) {
  std::string out;
  int numbers_used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      const char spec = text[i + 1];
      if (spec == 's') {
        out += device.name;
        ++i;
        continue;
      }
      if (spec == 'd' && numbers_used < 2) {
        out += std::to_string(numbers_used == 0 ? device.recorded_rate : device.actual_rate);
        ++numbers_used;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string compose_text(const StatusRow& row, const ReportContext& context) {
  switch (row.builder) {
    case Fixed:
      return std::string(row.text);
    case Card: {
      const auto* card = std::get_if<CardContext>(&context);
      const std::int32_t number = card != nullptr ? card->number : 0;
      return "Die Hardware der Zel44 Karte #" + std::to_string(number) + " konnte nicht initialisiert werden. \r\n" +
             std::string(row.text);
    }
    case Device: {
      std::string text = "Das Gerät ";
      if (const auto* device = std::get_if<DeviceContext>(&context)) {
        text += "\"" + device->name + "\"";
      }
      text += " konnte nicht geöffnet werden. \r\n";
      text += row.text;
      text += kNoAudio;
      return text;
    }
    case Format:
      if (const auto* device = std::get_if<DeviceContext>(&context)) {
        return format_device_text(row.text, *device);
      }
      return std::string(row.text);
  }
  return std::string(row.text);
}

}  // namespace

const StatusRow& find_status_row(Status code) {
  const auto it = std::find_if(kRows.begin(), kRows.end(), [code](const StatusRow& r) { return r.code == code; });
  return it != kRows.end() ? *it : kDefaultRow;
}

std::string_view caption_of(MessageClass cls) {
  switch (cls) {
    case Fehler:
      return "Zel44 Fehler";
    case Init:
      return "Zel44 Initialisierungsfehler";
    case Warnung:
      return "Zel44 Warnung";
    case Default:
    case None:
      break;
  }
  return "Internal Error";
}

std::uint32_t icon_of(MessageClass cls) { return cls == Warnung ? kIconInformation : kIconStop; }

std::optional<StatusMessage> compose_status_message(Status code, const ReportContext& context) {
  if (code == STATUS_OK || code == CARD_ABSENT) {
    return std::nullopt;
  }
  const StatusRow& row = find_status_row(code);
  if (row.cls == None) {
    return std::nullopt;
  }
  return StatusMessage{compose_text(row, context), std::string(caption_of(row.cls)), icon_of(row.cls)};
}

}  // namespace zel44
