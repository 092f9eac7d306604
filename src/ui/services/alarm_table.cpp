#include "ui/services/alarm_table.h"

#include <cstddef>

#include "ui/services/sounds.h"

namespace {

// The texts. The page-0 font has no letters with a caron, so the Czech texts
// use the base letters; slot 7 is written in the Cyrillic font page, whose
// letters sit on the codes of the Latin letters in alphabetical order.

constexpr tAlarmTexts kTitleAlarm = {{
    "Alarm",  // English
    "Alarme",  // French
    "Alarm",  // German
    "Alarma",  // Spanish
    "Allarme",  // Italian
    "Alarm",  // Danish
    "Larm",  // Swedish
    "|1|Trfcpda",  // Cyrillic
    "Alarm",  // Czech
    "Alarm",  // Dutch
    "H\344lytys",  // Finnish
}};

constexpr tAlarmTexts kTextDeepAlarm = {{
    "Deep Alarm",  // English
    "Alarme de profondeur",  // French
    "Tiefenalarm",  // German
    "Alarma de profundidad",  // Spanish
    "Allarme profondit\340",  // Italian
    "Dybdealarm",  // Danish
    "Djuplarm",  // Swedish
    "|1|Trfcpda|0|: |1|dmubjoa",  // Cyrillic
    "Alarm hloubky",  // Czech
    "Diepte-alarm",  // Dutch
    "Syvyysh\344lytys",  // Finnish
}};

constexpr tAlarmTexts kTextShallowAlarm = {{
    "Shallow Alarm",  // English
    "Alarme de haut-fond",  // French
    "Flachwasseralarm",  // German
    "Alarma de poca profundidad",  // Spanish
    "Allarme bassofondale",  // Italian
    "Lavvandsalarm",  // Danish
    "Grundlarm",  // Swedish
    "|1|Trfcpda|0|: |1|nfmlpcpe4f",  // Cyrillic
    "Alarm melciny",  // Czech
    "Ondiepte-alarm",  // Dutch
    "Matalikkoh\344lytys",  // Finnish
}};

constexpr tAlarmTexts kTextLog10 = {{
    "Less than 10 minutes remaining of sonar chart logging to the MMC card.",  // English
    "Moins de 10 minutes restantes d'enregistrement du sonar sur la carte MMC.",  // French
    "Weniger als 10 Minuten Sonaraufzeichnung auf der MMC-Karte verbleibend.",  // German
    "Quedan menos de 10 minutos de grabaci\363n del sonar en la tarjeta MMC.",  // Spanish
    "Meno di 10 minuti rimanenti di registrazione sonar sulla scheda MMC.",  // Italian
    "Mindre end 10 minutters ekkolodsoptagelse tilbage p\345 MMC-kortet.",  // Danish
    "Mindre \344n 10 minuters ekolodsloggning kvar p\345 MMC-kortet.",  // Swedish
    "|1|Pstamps4 nfoff |0|10 |1|njout iaqjsj 5wpmpta oa lartu |0|MMC.",  // Cyrillic
    "Zb\375v\341 m\351ne nez 10 minut z\341znamu sonaru na kartu MMC.",  // Czech
    "Minder dan 10 minuten sonaropname over op de MMC-kaart.",  // Dutch
    "Kaikuluotaimen tallennusaikaa MMC-kortille j\344ljell\344 alle 10 minuuttia.",  // Finnish
}};

constexpr tAlarmTexts kTextLog5 = {{
    "Less than 5 minutes remaining of sonar chart logging to the MMC card.",  // English
    "Moins de 5 minutes restantes d'enregistrement du sonar sur la carte MMC.",  // French
    "Weniger als 5 Minuten Sonaraufzeichnung auf der MMC-Karte verbleibend.",  // German
    "Quedan menos de 5 minutos de grabaci\363n del sonar en la tarjeta MMC.",  // Spanish
    "Meno di 5 minuti rimanenti di registrazione sonar sulla scheda MMC.",  // Italian
    "Mindre end 5 minutters ekkolodsoptagelse tilbage p\345 MMC-kortet.",  // Danish
    "Mindre \344n 5 minuters ekolodsloggning kvar p\345 MMC-kortet.",  // Swedish
    "|1|Pstamps4 nfoff |0|5 |1|njout iaqjsj 5wpmpta oa lartu |0|MMC.",  // Cyrillic
    "Zb\375v\341 m\351ne nez 5 minut z\341znamu sonaru na kartu MMC.",  // Czech
    "Minder dan 5 minuten sonaropname over op de MMC-kaart.",  // Dutch
    "Kaikuluotaimen tallennusaikaa MMC-kortille j\344ljell\344 alle 5 minuuttia.",  // Finnish
}};

constexpr tAlarmTexts kTextGPSAutoSearch = {{
    "GPS Auto Search",  // English
    "Recherche GPS automatique",  // French
    "GPS-Autosuche",  // German
    "B\372squeda GPS autom\341tica",  // Spanish
    "Ricerca GPS automatica",  // Italian
    "GPS autos\370gning",  // Danish
    "GPS autos\366kning",  // Swedish
    "|1|Actpqpjsl |0|GPS",  // Cyrillic
    "Automatick\351 hled\341n\355 GPS",  // Czech
    "GPS automatisch zoeken",  // Dutch
    "GPS-automaattihaku",  // Finnish
}};

constexpr tAlarmTexts kTextPositionLost = {{
    "Position Lost",  // English
    "Position perdue",  // French
    "Position verloren",  // German
    "Posici\363n perdida",  // Spanish
    "Posizione persa",  // Italian
    "Position mistet",  // Danish
    "Position f\366rlorad",  // Swedish
    "|1|Nfstpqpmphfojf qptfr7op",  // Cyrillic
    "Poloha ztracena",  // Czech
    "Positie verloren",  // Dutch
    "Sijainti menetetty",  // Finnish
}};

constexpr tAlarmTexts kTextPositionAcquired = {{
    "Position Acquired",  // English
    "Position acquise",  // French
    "Position erfasst",  // German
    "Posici\363n adquirida",  // Spanish
    "Posizione acquisita",  // Italian
    "Position fundet",  // Danish
    "Position erh\345llen",  // Swedish
    "|1|Nfstpqpmphfojf pqrfefmfop",  // Cyrillic
    "Poloha z\355sk\341na",  // Czech
    "Positie bepaald",  // Dutch
    "Sijainti saatu",  // Finnish
}};

constexpr tAlarmTexts kTextDGPSLost = {{
    "DGPS Lost",  // English
    "DGPS perdu",  // French
    "DGPS verloren",  // German
    "DGPS perdido",  // Spanish
    "DGPS perso",  // Italian
    "DGPS mistet",  // Danish
    "DGPS f\366rlorad",  // Swedish
    "DGPS |1|qptfr7o",  // Cyrillic
    "DGPS ztraceno",  // Czech
    "DGPS verloren",  // Dutch
    "DGPS menetetty",  // Finnish
}};

constexpr tAlarmTexts kTextDGPSAcquired = {{
    "DGPS Acquired",  // English
    "DGPS acquis",  // French
    "DGPS erfasst",  // German
    "DGPS adquirido",  // Spanish
    "DGPS acquisito",  // Italian
    "DGPS fundet",  // Danish
    "DGPS erh\345llen",  // Swedish
    "DGPS |1|qpmuyfo",  // Cyrillic
    "DGPS z\355sk\341no",  // Czech
    "DGPS ontvangen",  // Dutch
    "DGPS saatu",  // Finnish
}};

constexpr tAlarmTexts kTextArrivalAlarm = {{
    "Arrival Alarm",  // English
    "Alarme d'arriv\351e",  // French
    "Ankunftsalarm",  // German
    "Alarma de llegada",  // Spanish
    "Allarme di arrivo",  // Italian
    "Ankomstalarm",  // Danish
    "Ankomstlarm",  // Swedish
    "|1|Trfcpda|0|: |1|qrjb3tjf",  // Cyrillic
    "Alarm pr\355jezdu",  // Czech
    "Aankomstalarm",  // Dutch
    "Saapumish\344lytys",  // Finnish
}};

constexpr tAlarmTexts kTextOffCourseAlarmLimitCrossed = {{
    "Off Course Alarm Limit Crossed",  // English
    "Limite d'alarme de d\351viation franchie",  // French
    "Kursabweichungsgrenze \374berschritten",  // German
    "L\355mite de alarma de desv\355o superado",  // Spanish
    "Limite di allarme fuori rotta superato",  // Italian
    "Gr\346nse for kursafvigelse overskredet",  // Danish
    "Gr\344ns f\366r kursavvikelse passerad",  // Swedish
    "|1|Qrfc3zfo qrfefm ptlmpofoj7 pt lursa",  // Cyrillic
    "Prekrocena mez odchylky od kurzu",  // Czech
    "Grens koersafwijking overschreden",  // Dutch
    "Sivuttaispoikkeaman raja ylitetty",  // Finnish
}};

constexpr tAlarmTexts kTextDestinationPassed = {{
    "Destination Passed",  // English
    "Destination d\351pass\351e",  // French
    "Ziel passiert",  // German
    "Destino sobrepasado",  // Spanish
    "Destinazione superata",  // Italian
    "Destination passeret",  // Danish
    "Destination passerad",  // Swedish
    "|1|Quolt oaioayfoj7 qrpkefo",  // Cyrillic
    "C\355l minut",  // Czech
    "Bestemming gepasseerd",  // Dutch
    "M\344\344r\344np\344\344 ohitettu",  // Finnish
}};

constexpr tAlarmTexts kTextAnchorAlarm = {{
    "Anchor Alarm",  // English
    "Alarme de mouillage",  // French
    "Ankeralarm",  // German
    "Alarma de fondeo",  // Spanish
    "Allarme ancora",  // Italian
    "Ankeralarm",  // Danish
    "Ankarlarm",  // Swedish
    "|1|Trfcpda|0|: |1|7lpr4",  // Cyrillic
    "Alarm kotvy",  // Czech
    "Ankeralarm",  // Dutch
    "Ankkurih\344lytys",  // Finnish
}};

constexpr tAlarmTexts kTextSimulatorMode = {{
    "Simulator Mode",  // English
    "Mode simulateur",  // French
    "Simulatormodus",  // German
    "Modo simulador",  // Spanish
    "Modalit\340 simulatore",  // Italian
    "Simulatortilstand",  // Danish
    "Simulatorl\344ge",  // Swedish
    "|1|Rfhjn sjnum7tpra",  // Cyrillic
    "Rezim simul\341toru",  // Czech
    "Simulatormodus",  // Dutch
    "Simulaattoritila",  // Finnish
}};

constexpr tAlarmTexts kTextGPSModuleNotResponding = {{
    "GPS Module Not Responding",  // English
    "Le module GPS ne r\351pond pas",  // French
    "GPS-Modul antwortet nicht",  // German
    "El m\363dulo GPS no responde",  // Spanish
    "Il modulo GPS non risponde",  // Italian
    "GPS-modulet svarer ikke",  // Danish
    "GPS-modulen svarar inte",  // Swedish
    "|1|Npeum4 |0|GPS |1|of ptcfyaft",  // Cyrillic
    "Modul GPS neodpov\355d\341",  // Czech
    "GPS-module reageert niet",  // Dutch
    "GPS-moduuli ei vastaa",  // Finnish
}};

constexpr tAlarmTexts kTextLowBattery = {{
    "Low Battery",  // English
    "Batterie faible",  // French
    "Batterie schwach",  // German
    "Bater\355a baja",  // Spanish
    "Batteria scarica",  // Italian
    "Lavt batteri",  // Danish
    "L\345gt batteri",  // Swedish
    "|1|Ojiljk iar7e batarfj",  // Cyrillic
    "Slab\341 baterie",  // Czech
    "Batterij bijna leeg",  // Dutch
    "Akku v\344hiss\344",  // Finnish
}};

constexpr tAlarmTexts kTextNoBatteries = {{
    "No Batteries - Temporary loss of external power will result in immediate power off.",  // English
    "Pas de piles - Une coupure de l'alimentation externe provoquera un arr\352t imm\351diat.",  // French
    "Keine Batterien - Ein kurzer Ausfall der externen Stromversorgung schaltet das Ger\344t sofort aus.",  // German
    "Sin pilas - Una p\351rdida temporal de la alimentaci\363n externa apagar\341 la unidad de inmediato.",  // Spanish
    "Batterie assenti - Una perdita temporanea dell'alimentazione esterna causer\340 lo spegnimento "
    "immediato.",  // Italian
    "Ingen batterier - Kortvarigt tab af ekstern str\370m vil slukke enheden med det samme.",  // Danish
    "Inga batterier - Tillf\344lligt bortfall av extern str\366m st\344nger av enheten omedelbart.",  // Swedish
    "|1|Oft batarfk |0|- |1|Lratlpcrfnfooa7 qptfr7 cofzofdp qjtaoj7 qrjcfegt l ofnfemfoopnu "
    "c3lm6yfoj6|0|.",  // Cyrillic
    "Z\341dn\351 baterie - Kr\341tk\375 v\375padek vnejs\355ho nap\341jen\355 pr\355stroj okamzite vypne.",  // Czech
    "Geen batterijen - Tijdelijk verlies van externe voeding schakelt het toestel direct uit.",  // Dutch
    "Ei paristoja - Ulkoisen virran hetkellinen katkos sammuttaa laitteen heti.",  // Finnish
}};

constexpr tAlarmTexts kTextShutDownImminent = {{
    "Shut Down Imminent",  // English
    "Arr\352t imminent",  // French
    "Abschaltung steht bevor",  // German
    "Apagado inminente",  // Spanish
    "Spegnimento imminente",  // Italian
    "Slukker om lidt",  // Danish
    "Avst\344ngning n\344ra f\366rest\345ende",  // Swedish
    "|1|Slprpf c3lm6yfojf",  // Cyrillic
    "Hroz\355 vypnut\355",  // Czech
    "Uitschakelen op komst",  // Dutch
    "Sammutus pian",  // Finnish
}};

constexpr tAlarmTexts kTextDownTimerExpired = {{
    "Down Timer Expired",  // English
    "Compte \340 rebours \351coul\351",  // French
    "Countdown abgelaufen",  // German
    "Cuenta atr\341s terminada",  // Spanish
    "Conto alla rovescia scaduto",  // Italian
    "Nedt\346lling udl\370bet",  // Danish
    "Nedr\344kning slut",  // Swedish
    "|1|Pbrato3k ptsygt iacfrzgo",  // Cyrillic
    "Odpocet vyprsel",  // Czech
    "Afteltimer verlopen",  // Dutch
    "Laskuri p\344\344ttynyt",  // Finnish
}};

constexpr tAlarmTexts kTextUpTimerAlarm = {{
    "Up Timer Alarm",  // English
    "Alarme du chronom\350tre",  // French
    "Stoppuhralarm",  // German
    "Alarma del cron\363metro",  // Spanish
    "Allarme cronometro",  // Italian
    "Stopursalarm",  // Danish
    "Tidtagarlarm",  // Swedish
    "|1|Trfcpda sfluoepnfra",  // Cyrillic
    "Alarm stopek",  // Czech
    "Stopwatchalarm",  // Dutch
    "Ajanottokellon h\344lytys",  // Finnish
}};

constexpr tAlarmTexts kTextAlarmClock = {{
    "Alarm Clock",  // English
    "R\351veil",  // French
    "Wecker",  // German
    "Despertador",  // Spanish
    "Sveglia",  // Italian
    "V\346kkeur",  // Danish
    "V\344ckarklocka",  // Swedish
    "|1|Buejm4ojl",  // Cyrillic
    "Bud\355k",  // Czech
    "Wekker",  // Dutch
    "Her\344tyskello",  // Finnish
}};

constexpr tAlarmTexts kTextStorageLow = {{
    "Data storage space is low. Delete waypoints, routes, icons, or trails to free storage.",  // English
    "L'espace de stockage est presque plein. Supprimez des waypoints, routes, ic\364nes ou traces pour "
    "lib\351rer de la place.",  // French
    "Der Datenspeicher ist fast voll. L\366schen Sie Wegpunkte, Routen, Symbole oder Spuren, um Platz zu "
    "schaffen.",  // German
    "Queda poco espacio de almacenamiento. Borre waypoints, rutas, iconos o rastros para liberar espacio.",  // Spanish
    "Lo spazio di memoria \350 quasi esaurito. Eliminare waypoint, rotte, icone o tracce per liberare "
    "spazio.",  // Italian
    "Der er n\346sten ikke mere lagerplads. Slet waypoints, ruter, ikoner eller spor for at frig\370re "
    "plads.",  // Danish
    "Lagringsutrymmet \344r n\344stan slut. Radera waypoints, rutter, ikoner eller sp\345r f\366r att "
    "frig\366ra utrymme.",  // Swedish
    "|1|Namp nfsta em7 eaoo3w|0|. |1|Ueamjtf qutfc3f tpylj|0|, |1|narzrut3|0|, |1|ioaylj jmj trflj|0|.",  // Cyrillic
    "M\355sto pro data doch\341z\355. Smazte body, trasy, ikony nebo stopy a uvolnete m\355sto.",  // Czech
    "De opslagruimte is bijna vol. Wis waypoints, routes, pictogrammen of sporen om ruimte vrij te maken.",  // Dutch
    "Tallennustila on v\344hiss\344. Poista reittipisteit\344, reittej\344, kuvakkeita tai j\344lki\344 "
    "vapauttaaksesi tilaa.",  // Finnish
}};

constexpr tAlarmTexts kTextWAASLost = {{
    "WAAS Lost",  // English
    "WAAS perdu",  // French
    "WAAS verloren",  // German
    "WAAS perdido",  // Spanish
    "WAAS perso",  // Italian
    "WAAS mistet",  // Danish
    "WAAS f\366rlorad",  // Swedish
    "WAAS |1|qptfr7o",  // Cyrillic
    "WAAS ztraceno",  // Czech
    "WAAS verloren",  // Dutch
    "WAAS menetetty",  // Finnish
}};

constexpr tAlarmTexts kTextWAASAcquired = {{
    "WAAS Acquired",  // English
    "WAAS acquis",  // French
    "WAAS erfasst",  // German
    "WAAS adquirido",  // Spanish
    "WAAS acquisito",  // Italian
    "WAAS fundet",  // Danish
    "WAAS erh\345llen",  // Swedish
    "WAAS |1|qpmuyfo",  // Cyrillic
    "WAAS z\355sk\341no",  // Czech
    "WAAS ontvangen",  // Dutch
    "WAAS saatu",  // Finnish
}};

constexpr tAlarmTexts kTextDemoMode = {{
    "Demo Mode",  // English
    "Mode d\351mo",  // French
    "Demomodus",  // German
    "Modo demostraci\363n",  // Spanish
    "Modalit\340 demo",  // Italian
    "Demotilstand",  // Danish
    "Demol\344ge",  // Swedish
    "|1|Efnpostraxjpoo3k rfhjn",  // Cyrillic
    "Uk\341zkov\375 rezim",  // Czech
    "Demomodus",  // Dutch
    "Esittelytila",  // Finnish
}};

constexpr tAlarmTexts kTextHighFluidAlarm = {{
    "High Fluid Alarm",  // English
    "Alarme de niveau haut",  // French
    "F\374llstand-hoch-Alarm",  // German
    "Alarma de nivel alto",  // Spanish
    "Allarme livello alto",  // Italian
    "Alarm for h\370jt niveau",  // Danish
    "Larm f\366r h\366g niv\345",  // Swedish
    "|1|Trfcpda|0|: |1|c3spljk urpcfo4",  // Cyrillic
    "Alarm vysok\351 hladiny",  // Czech
    "Alarm hoog niveau",  // Dutch
    "Korkean pinnan h\344lytys",  // Finnish
}};

constexpr tAlarmTexts kTextLowFluidAlarm = {{
    "Low Fluid Alarm",  // English
    "Alarme de niveau bas",  // French
    "F\374llstand-niedrig-Alarm",  // German
    "Alarma de nivel bajo",  // Spanish
    "Allarme livello basso",  // Italian
    "Alarm for lavt niveau",  // Danish
    "Larm f\366r l\345g niv\345",  // Swedish
    "|1|Trfcpda|0|: |1|ojiljk urpcfo4",  // Cyrillic
    "Alarm n\355zk\351 hladiny",  // Czech
    "Alarm laag niveau",  // Dutch
    "Matalan pinnan h\344lytys",  // Finnish
}};

constexpr tAlarmTexts kTextEmpty = {{"", "", "", "", "", "", "", "", "", "", ""}};

// Rows each alarm clears when it is raised.
constexpr uint8_t kClearsLogTime[] = {7};
constexpr uint8_t kClearsOnLoss[] = {11, 13, 30};
constexpr uint8_t kClearsOnFix[] = {18, 10, 9, 12, 29};
constexpr uint8_t kClearsLowBattery[] = {20};

constexpr uint16_t kKeep = kKeepAlarm;

template <size_t N>
constexpr tAlarmTableRow Row(const tAlarmTexts* message, uint32_t mode, uint16_t clearing, uint16_t priority,
                             const uint8_t (&clears)[N], int32_t soundRecord)
{
    return {message, mode, clearing, priority, static_cast<uint16_t>(N), clears, soundRecord};
}

constexpr tAlarmTableRow Row(const tAlarmTexts* message, uint32_t mode, uint16_t clearing, uint16_t priority,
                             int32_t soundRecord)
{
    return {message, mode, clearing, priority, 0, nullptr, soundRecord};
}

// clang-format off
constexpr tAlarmTableRow kAlarmTable[kAlarmRows] = {
    /*  0 */ Row(&kTextDeepAlarm, 0, kKeep, 12, 46),
    /*  1 */ Row(&kTextShallowAlarm, 0, kKeep, 20, 47),
    /*  2 */ Row(nullptr, 1, 0, 1, 48),                 // zone
    /*  3 */ Row(nullptr, 0, 0, 2, 49),                 // fish 1 to 4
    /*  4 */ Row(nullptr, 0, 0, 2, 50),
    /*  5 */ Row(nullptr, 0, 0, 2, 51),
    /*  6 */ Row(nullptr, 0, 0, 2, 52),
    /*  7 */ Row(&kTextLog10, 0, kKeep, 10, 62),
    /*  8 */ Row(&kTextLog5, 0, kKeep, 10, kClearsLogTime, 63),
    /*  9 */ Row(&kTextGPSAutoSearch, 0, 5, 10, kClearsOnLoss, 54),
    /* 10 */ Row(&kTextPositionLost, 0, 5, 15, kClearsOnLoss, 54),
    /* 11 */ Row(&kTextPositionAcquired, 0, 5, 10, kClearsOnFix, 53),
    /* 12 */ Row(&kTextDGPSLost, 0, 5, 10, kClearsOnLoss, 54),
    /* 13 */ Row(&kTextDGPSAcquired, 0, 5, 10, kClearsOnFix, 53),
    /* 14 */ Row(&kTextArrivalAlarm, 0, kKeep, 10, 55),
    /* 15 */ Row(&kTextOffCourseAlarmLimitCrossed, 0, kKeep, 10, 56),
    /* 16 */ Row(&kTextDestinationPassed, 0, kKeep, 10, 55),
    /* 17 */ Row(&kTextAnchorAlarm, 0, kKeep, 10, 57),
    /* 18 */ Row(&kTextSimulatorMode, 0, 3, 10, 58),
    /* 19 */ Row(&kTextGPSModuleNotResponding, 0, kKeep, 10, kClearsOnFix, 58),
    /* 20 */ Row(&kTextLowBattery, 0, kKeep, 15, 58),
    /* 21 */ Row(&kTextNoBatteries, 0, kKeep, 15, kClearsLowBattery, 58),
    /* 22 */ Row(&kTextShutDownImminent, 0, kKeep, 10, 58),
    /* 23 */ Row(&kTextDownTimerExpired, 0, kKeep, 10, 59),
    /* 24 */ Row(&kTextUpTimerAlarm, 0, kKeep, 10, 59),
    /* 25 */ Row(&kTextAlarmClock, 0, kKeep, 10, 59),
    /* 26 */ Row(&kTextStorageLow, 0, kKeep, 10, 58),
    /* 27 */ Row(nullptr, 0, 0, 30, 60),                // card in
    /* 28 */ Row(nullptr, 0, 0, 30, 61),                // card out
    /* 29 */ Row(&kTextWAASLost, 0, 5, 10, kClearsOnLoss, 54),
    /* 30 */ Row(&kTextWAASAcquired, 0, 5, 10, kClearsOnFix, 53),
    /* 31 */ Row(&kTextDemoMode, 0, 5, 10, -1),
    /* 32 */ Row(&kTextEmpty, 0, kKeep, 10, 58),        // the caller's text alone
    /* 33 */ Row(&kTextEmpty, 0, kKeep, 10, 58),
    /* 34 */ Row(&kTextEmpty, 0, kKeep, 10, 58),
    /* 35 */ Row(&kTextHighFluidAlarm, 0, kKeep, 10, 110),
    /* 36 */ Row(&kTextLowFluidAlarm, 0, kKeep, 10, 111),
    /* 37 */ Row(nullptr, 0, 0, 30, 60),
    /* 38 */ Row(nullptr, 0, 0, 30, 61),
};
// clang-format on

}  // namespace

const tAlarmTableRow* AlarmTableRow(int32_t row)
{
    if (row < 0 || row >= kAlarmRows) return nullptr;
    return &kAlarmTable[row];
}

tString AlarmRowText(const tAlarmTableRow& row, int32_t language)
{
    if (row.message == nullptr) return {};
    if (language < 0 || language >= kLanguageSlots) language = 0;
    return tString(row.message->text[language]);
}

tString AlarmTitle(int32_t language)
{
    if (language < 0 || language >= kLanguageSlots) language = 0;
    return tString(kTitleAlarm.text[language]);
}
