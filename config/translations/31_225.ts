<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="de_DE">
<context>
    <name>LanguageManagement</name>
    <message>
        <source>Deutsch</source>
        <translation>German</translation>
    </message>
    <message>
        <source>Englisch</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Französisch</source>
        <translation>French</translation>
    </message>
    <message>
        <source>Indonesisch</source>
        <translation>Indonesian</translation>
    </message>
    <message>
        <source>Italienisch</source>
        <translation>Italian</translation>
    </message>
    <message>
        <source>Ladinisch</source>
        <translation>Ladin</translation>
    </message>
</context>
<context>
    <name>MainWidget</name>
    <message>
        <source>&amp;Datei</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>Kameraposition laden</source>
        <translation>Load camera position</translation>
    </message>
    <message>
        <source>Kameraposition speichern</source>
        <translation>Save camera position</translation>
    </message>
    <message>
        <source>Drucken</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>3D-Map drucken</source>
        <translation>Print 3D map</translation>
    </message>
    <message>
        <source>Beschreibung drucken</source>
        <translation>Print description</translation>
    </message>
    <message>
        <source>Beenden</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>&amp;Ansicht</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>Vollbildmodus</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>Stereomodus</source>
        <translation>Stereo mode</translation>
    </message>
    <message>
        <source>Orte</source>
        <translation>Places</translation>
    </message>
    <message>
        <source>Höhenprofil</source>
        <translation>Height profile</translation>
    </message>
    <message>
        <source>Beschreibung</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Toolbar</source>
        <translation>Toolbar</translation>
    </message>
    <message>
        <source>Steuerungs-Panel</source>
        <translation>Control panel</translation>
    </message>
    <message>
        <source>Übersichtskarte</source>
        <translation>Overview map</translation>
    </message>
    <message>
        <source>Kompass</source>
        <translation>Compass</translation>
    </message>
    <message>
        <source>Positionsanzeige</source>
        <translation>Position display</translation>
    </message>
    <message>
        <source>Mittelpunkt</source>
        <translation>Centre marker</translation>
    </message>
    <message>
        <source>Wireframe</source>
        <translation>Wireframe</translation>
    </message>
    <message>
        <source>Linsenreflexionen</source>
        <translation>Lens flares</translation>
    </message>
    <message>
        <source>&amp;Extras</source>
        <translation>&amp;Extras</translation>
    </message>
    <message>
        <source>Optionen</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Absturz (Segmentation error) erzwingen</source>
        <translation>Force a crash (segmentation error)</translation>
    </message>
    <message>
        <source>Unhandled Exception auslösen</source>
        <translation>Raise an unhandled exception</translation>
    </message>
    <message>
        <source>Objekt Auswahl</source>
        <translation>Object selection</translation>
    </message>
    <message>
        <source>Sprache</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Pack&amp;Go &quot;Eigene Daten&quot;</source>
        <translation>Pack&amp;Go &quot;My data&quot;</translation>
    </message>
    <message>
        <source>Importieren...</source>
        <translation>Import...</translation>
    </message>
    <message>
        <source>Exportieren...</source>
        <translation>Export...</translation>
    </message>
    <message>
        <source>Steuerungsmodi</source>
        <translation>Navigation modes</translation>
    </message>
    <message>
        <source>3D-Modus</source>
        <translation>3D mode</translation>
    </message>
    <message>
        <source>2D-Modus</source>
        <translation>2D mode</translation>
    </message>
    <message>
        <source>Helikopter</source>
        <translation>Helicopter</translation>
    </message>
    <message>
        <source>3D-Maus</source>
        <translation>3D mouse</translation>
    </message>
    <message>
        <source>Skyline</source>
        <translation>Skyline</translation>
    </message>
    <message>
        <source>Multitouch</source>
        <translation>Multitouch</translation>
    </message>
    <message>
        <source>Nach Norden ausrichten</source>
        <translation>Face north</translation>
    </message>
    <message>
        <source>Startansicht</source>
        <translation>Start view</translation>
    </message>
    <message>
        <source>Maus Navigation</source>
        <translation>Mouse navigation</translation>
    </message>
    <message>
        <source>Tipps zur Navigation</source>
        <translation>Navigation tips</translation>
    </message>
    <message>
        <source>&amp;Hilfe</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Bedienungsanleitung</source>
        <translation>User manual</translation>
    </message>
    <message>
        <source>FAQ</source>
        <translation>FAQ</translation>
    </message>
    <message>
        <source>Versions- und Updateinformation</source>
        <translation>Version and update information</translation>
    </message>
    <message>
        <source>Impressum</source>
        <translation>Legal notice</translation>
    </message>
    <message>
        <source>Ihre Meinung?</source>
        <translation>Your opinion?</translation>
    </message>
    <message>
        <source>Deutsch</source>
        <translation>German</translation>
    </message>
    <message>
        <source>Englisch</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Italienisch</source>
        <translation>Italian</translation>
    </message>
    <message>
        <source>Französisch</source>
        <translation>French</translation>
    </message>
    <message>
        <source>Ladinisch</source>
        <translation>Ladin</translation>
    </message>
    <message>
        <source>Indonesisch</source>
        <translation>Indonesian</translation>
    </message>
    <message>
        <source>Legende</source>
        <translation>Legend</translation>
    </message>
    <message>
        <source>Wird geladen...</source>
        <translation>Loading...</translation>
    </message>
    <message>
        <source>Ini-Generierung</source>
        <translation>INI generation</translation>
    </message>
    <message>
        <source>Modell Platzierer</source>
        <translation>Model placer</translation>
    </message>
    <message>
        <source>Rekorder</source>
        <translation>Recorder</translation>
    </message>
    <message>
        <source>Lade Datensatz</source>
        <translation>Load dataset</translation>
    </message>
    <message>
        <source>Lade Shapefile</source>
        <translation>Load shapefile</translation>
    </message>
    <message>
        <source>Importiere Daten</source>
        <translation>Import data</translation>
    </message>
    <message>
        <source>Nebel</source>
        <translation>Fog</translation>
    </message>
</context>
<context>
    <name>FlightRecorderWidget</name>
    <message>
        <source>Flugpfade</source>
        <translation>Flight paths</translation>
    </message>
    <message>
        <source>Abspielen</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Aufnehmen</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Anhalten</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Rendern</source>
        <translation>Render</translation>
    </message>
    <message>
        <source>Öffnen</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Speichern</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Aufnahme deaktiviert</source>
        <translation>Recording off</translation>
    </message>
    <message>
        <source>Nehme auf...</source>
        <translation>Recording...</translation>
    </message>
    <message>
        <source>Aufnahme gestoppt</source>
        <translation>Recording stopped</translation>
    </message>
    <message>
        <source>Aufnahme wird abgespielt</source>
        <translation>Playing the recording</translation>
    </message>
    <message>
        <source>Abspielen gestoppt</source>
        <translation>Playing stopped</translation>
    </message>
    <message>
        <source>Wiedergabe beendet</source>
        <translation>Playback finished</translation>
    </message>
    <message>
        <source>Rendering beendet</source>
        <translation>Rendering finished</translation>
    </message>
    <message>
        <source>Rendere Bild: %1 Zeit: %2</source>
        <translation>Rendering frame: %1 time: %2</translation>
    </message>
    <message>
        <source>Flugpfad speichern</source>
        <translation>Save flight path</translation>
    </message>
    <message>
        <source>Flugpfad öffnen</source>
        <translation>Open flight path</translation>
    </message>
    <message>
        <source>Aufgezeichneter Flugpfad (*.path)</source>
        <translation>Recorded flight path (*.path)</translation>
    </message>
    <message>
        <source>Der Flugpfad &quot;%1&quot; kann nicht geöffnet werden.</source>
        <translation>The flight path &quot;%1&quot; cannot be opened.</translation>
    </message>
    <message>
        <source>Der Flugpfad &quot;%1&quot; kann nicht gelesen werden: %2</source>
        <translation>The flight path &quot;%1&quot; cannot be read: %2</translation>
    </message>
    <message>
        <source>Der Flugpfad &quot;%1&quot; kann nicht geschrieben werden: %2</source>
        <translation>The flight path &quot;%1&quot; cannot be written: %2</translation>
    </message>
    <message>
        <source>Der Flugpfad &quot;%1&quot; wurde nicht geschrieben: die Aufnahme ergibt keinen Flugpfad (sie braucht Bilder über mindestens 0,04 Sekunden).</source>
        <translation>The flight path &quot;%1&quot; was not written: the recording gives no flight path (it needs frames over at least 0.04 seconds).</translation>
    </message>
    <message>
        <source>Der Flugpfad &quot;%1&quot; wurde nicht geschrieben: %2</source>
        <translation>The flight path &quot;%1&quot; was not written: %2</translation>
    </message>
    <message>
        <source>|&gt;</source>
        <comment>Record flight, play</comment>
        <translation>|&gt;</translation>
    </message>
    <message>
        <source>()</source>
        <comment>Record flight, record</comment>
        <translation>()</translation>
    </message>
    <message>
        <source>[]</source>
        <comment>Record flight, stop</comment>
        <translation>[]</translation>
    </message>
</context>
<context>
    <name>QTabWidget</name>
    <message>
        <source>Benchmark</source>
        <translation>Benchmark</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Properties</translation>
    </message>
    <message>
        <source>Rekorder</source>
        <translation>Recorder</translation>
    </message>
    <message>
        <source>Georeferenzierte Bilder</source>
        <translation>Georeferenced images</translation>
    </message>
    <message>
        <source>Web-Suche</source>
        <translation>Web search</translation>
    </message>
    <message>
        <source>Zvemmarin</source>
        <translation>Zvemmarin</translation>
    </message>
    <message>
        <source>Routenplaner</source>
        <translation>Route planner</translation>
    </message>
    <message>
        <source>Projezierte Luftbilder</source>
        <translation>Projected aerial images</translation>
    </message>
</context>
<context>
    <name>shp::SHPWidget</name>
    <message>
        <source>Orte entdecken</source>
        <translation>Discover places</translation>
    </message>
    <message>
        <source>Orte suchen</source>
        <translation>Search places</translation>
    </message>
    <message>
        <source>SPOT Finder</source>
        <translation>SPOT Finder</translation>
    </message>
    <message>
        <source>Customer POIs</source>
        <translation>Customer POIs</translation>
    </message>
</context>
<context>
    <name>shp::SHPSearchWidget</name>
    <message>
        <source>Suchbegriff / Koordinaten:</source>
        <translation>Search term / coordinates:</translation>
    </message>
    <message>
        <source>Suchergebnisse:</source>
        <translation>Search results:</translation>
    </message>
    <message>
        <source>Ungültige Koordinate</source>
        <translation>Invalid coordinate</translation>
    </message>
    <message>
        <source>Die von Ihnen eingegebene Koordinate ist nicht gültig.</source>
        <translation>The coordinate you entered is not valid.</translation>
    </message>
    <message>
        <source>searchEditToolTipText</source>
        <translation>You can search for names or coordinates.&lt;table&gt;&lt;tr&gt;&lt;td&gt;Search term:&lt;/td&gt;&lt;td&gt;München&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Latitude and longitude:&lt;/td&gt;&lt;td&gt;48° 8&apos; 3&quot; N 11° 33&apos; 42&quot; E&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;&lt;/td&gt;&lt;td&gt;48.1344° N 11.5618° E&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;UTM:&lt;/td&gt;&lt;td&gt;Zone 32, 690594 m E, 5334411 m N&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;&lt;/td&gt;&lt;td&gt;32U 690594 5334411&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;&lt;/td&gt;&lt;td&gt;UTM32: 690594 m 5334411 m&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;</translation>
    </message>
</context>
<context>
    <name>DidedezEzavazApplication</name>
    <message>
        <source>Der Empfang der Konfigurationsdatei vom Server war nicht erfolgreich.</source>
        <translation>The configuration file could not be received from the server.</translation>
    </message>
    <message>
        <source>3D Velmarok-Viewer</source>
        <translation>3D Velmarok Viewer</translation>
    </message>
</context>
<context>
    <name>ErrorReportDialog</name>
    <message>
        <source>Fehlerbericht:</source>
        <translation>Error report:</translation>
    </message>
    <message>
        <source>Fehlerbericht senden</source>
        <translation>Send error report</translation>
    </message>
    <message>
        <source>Beim Ausführen des Viewers ist leider ein Problem aufgetreten.

Möchten Sie einen Fehlerbericht an den Support schicken?</source>
        <translation>Unfortunately, a problem occurred while running the viewer.

Would you like to send an error report to the support?</translation>
    </message>
    <message>
        <source>Senden</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&lt;&lt; Fehlerbericht</source>
        <translation>&lt;&lt; Error report</translation>
    </message>
    <message>
        <source>Fehlerbericht &gt;&gt;</source>
        <translation>Error report &gt;&gt;</translation>
    </message>
    <message>
        <source>Fehler beim Versenden des Fehlerberichts</source>
        <translation>Error while sending the error report</translation>
    </message>
    <message>
        <source>Der Fehlerbericht konnte nicht automatisch gesendet werden.
Möglicherweise ist kein Mailprogramm mit einem Standardaccount eingerichtet.

Alternativ können Sie die Dateien
&quot;%1&quot; und
&quot;%2&quot;
 über einen Webmailer an %3 schicken.</source>
        <translation>The error report could not be sent automatically.
Possibly no mail program with a default account is set up.

Alternatively you can send the files
&quot;%1&quot; and
&quot;%2&quot;
 to %3 with a web mailer.</translation>
    </message>
    <message>
        <source>Bitte hängen Sie diese Dateien an:</source>
        <translation>Please attach these files:</translation>
    </message>
</context>
<context>
    <name>ExternalLink</name>
    <message>
        <source>Adresse öffnen</source>
        <translation>Open address</translation>
    </message>
    <message>
        <source>Die Konfiguration möchte eine Adresse öffnen, die keine Webseite ist:

%1

Soll sie mit dem zugehörigen Programm geöffnet werden?</source>
        <translation>The configuration wants to open an address that is not a web page:

%1

Should it be opened with its program?</translation>
    </message>
</context>
<context>
    <name>OSD Display</name>
    <message>
        <source>&lt;camera position&gt;</source>
        <translation>Camera:</translation>
    </message>
    <message>
        <source>&lt;cursor position&gt;</source>
        <translation>Cursor:</translation>
    </message>
    <message>
        <source>&lt;POI position&gt;</source>
        <translation>Point of interest:</translation>
    </message>
    <message>
        <source>&lt;height&gt;: </source>
        <translation>Height: </translation>
    </message>
    <message>
        <source> (ellipsoidisch)</source>
        <translation> (ellipsoidal)</translation>
    </message>
    <message>
        <source> (orthometrisch)</source>
        <translation> (orthometric)</translation>
    </message>
</context>
<context>
    <name>CoordinateFormating</name>
    <message>
        <source>NSOW</source>
        <comment>Translate the first characters of North, South, East and West</comment>
        <translation>NSEW</translation>
    </message>
    <message>
        <source>.</source>
        <comment>Specify the separator between thousands in the position display</comment>
        <translation>,</translation>
    </message>
    <message>
        <source>,</source>
        <comment>decimal delim</comment>
        <translation>.</translation>
    </message>
</context>
<context>
    <name>CustomerPoiWidget</name>
    <message>
        <source>Stadt:</source>
        <translation>City:</translation>
    </message>
    <message>
        <source>Kategorie:</source>
        <translation>Category:</translation>
    </message>
    <message>
        <source>Klassifikation:</source>
        <translation>Classification:</translation>
    </message>
    <message>
        <source>Buchungszeitraum:</source>
        <translation>Booking period:</translation>
    </message>
    <message>
        <source>vom</source>
        <translation>from</translation>
    </message>
    <message>
        <source>bis</source>
        <translation>to</translation>
    </message>
    <message>
        <source>Suche</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Erlebnis</source>
        <translation>Experience</translation>
    </message>
    <message>
        <source>Landschaft</source>
        <translation>Scenery</translation>
    </message>
    <message>
        <source>Schwierigkeit</source>
        <translation>Difficulty</translation>
    </message>
    <message>
        <source>alles</source>
        <translation>all</translation>
    </message>
    <message>
        <source>Minumum:</source>
        <translation>Minimum:</translation>
    </message>
    <message>
        <source>Maximum:</source>
        <translation>Maximum:</translation>
    </message>
    <message>
        <source>Suche läuft ...</source>
        <translation>Searching ...</translation>
    </message>
    <message>
        <source>Suche abgeschlossen.</source>
        <translation>Search finished.</translation>
    </message>
    <message>
        <source>Suche fehlgeschlagen.</source>
        <translation>Search failed.</translation>
    </message>
</context>
<context>
    <name>SearchImport</name>
    <message>
        <source>Suche</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Suche abgebrochen: %1 (%2): %3</source>
        <translation>Search stopped: %1 (%2): %3</translation>
    </message>
    <message>
        <source>Suche abgebrochen: %1</source>
        <translation>Search stopped: %1</translation>
    </message>
    <message>
        <source>Suche ohne Zusatzdatei: %1</source>
        <translation>Search without its extra file: %1</translation>
    </message>
    <message>
        <source>Keine Beschreibungsseiten im Ordner %1: %2</source>
        <translation>No description pages in the folder %1: %2</translation>
    </message>
</context>
<context>
    <name>SearchRequestWidget</name>
    <message>
        <source>Suchen</source>
        <translation>Search</translation>
    </message>
</context>
<context>
    <name>SearchResultTabWidget</name>
    <message>
        <source>Suche gestartet...</source>
        <translation>Search started...</translation>
    </message>
    <message>
        <source>Die Suche ergab keinen Treffer.</source>
        <translation>The search found nothing.</translation>
    </message>
    <message>
        <source>Die Suche ergab %1 Treffer.</source>
        <translation>The search found %1 results.</translation>
    </message>
</context>
<context>
    <name>SearchTab</name>
    <message>
        <source>Gastgeber</source>
        <translation>Accommodation</translation>
    </message>
    <message>
        <source>Gastronomie</source>
        <translation>Food and drink</translation>
    </message>
    <message>
        <source>Touren</source>
        <translation>Tours</translation>
    </message>
</context>
<context>
    <name>LiftStateStatusLine</name>
    <message>
        <source>Lift- und Pistenstatus: %1</source>
        <translation>Lift and slope states: %1</translation>
    </message>
</context>
<context>
    <name>ServiceFailureText</name>
    <message>
        <source>Der Dienst %1 hat nicht innerhalb von %2 s geantwortet. Die bisherigen Ergebnisse bleiben.</source>
        <translation>The service %1 did not answer within %2 s. The results shown so far stay.</translation>
    </message>
    <message>
        <source>Der Dienst %1 hat fehlerhaft geantwortet. Die bisherigen Ergebnisse bleiben.</source>
        <translation>The service %1 gave a faulty answer. The results shown so far stay.</translation>
    </message>
    <message>
        <source>Der Dienst %1 ist nicht erreichbar oder meldet einen Fehler. Die bisherigen Ergebnisse bleiben.</source>
        <translation>The service %1 cannot be reached or reports an error. The results shown so far stay.</translation>
    </message>
</context>
<context>
    <name>SpotFinderWidget</name>
    <message>
        <source>dd.MM.yyyy</source>
        <translation>dd/MM/yyyy</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Zeitpunkt</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Höhe</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>Breitengrad</source>
        <translation>Latitude</translation>
    </message>
    <message>
        <source>Längengrad</source>
        <translation>Longitude</translation>
    </message>
    <message>
        <source>Aktualisieren</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Für %1 ist keine Kennung eingetragen (SPOTFINDER/ID).</source>
        <translation>No identifier is set for %1 (SPOTFINDER/ID).</translation>
    </message>
    <message>
        <source>Daten werden abgerufen..</source>
        <translation>Fetching data..</translation>
    </message>
    <message>
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <source>Die Daten von %1 konnten nicht abgerufen werden: keine Antwort oder ein Fehler des Dienstes.</source>
        <translation>The data of %1 could not be fetched: no answer or an error of the service.</translation>
    </message>
    <message>
        <source>Die Daten von %1 sind fehlerhaft; die bisher gezeigten Positionen bleiben.</source>
        <translation>The data of %1 are faulty; the positions shown so far stay.</translation>
    </message>
    <message>
        <source>Die Daten von %1 sind fehlerhaft; gezeigt wird, was gelesen werden konnte.</source>
        <translation>The data of %1 are faulty; what could be read is shown.</translation>
    </message>
    <message>
        <source>Daten erfolgreich empfangen.</source>
        <translation>Data received.</translation>
    </message>
    <message>
        <source>Daten sind auf dem aktuellen Stand.</source>
        <translation>Data are up to date.</translation>
    </message>
</context>
<context>
    <name>rtg::RouteInformationWidget</name>
    <message>
        <source>Keine Route gefunden</source>
        <translation>No route found</translation>
    </message>
</context>
<context>
    <name>rtg::RoutingWidget</name>
    <message>
        <source>Nummer</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Typ</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Skigebiet</source>
        <translation>Ski area</translation>
    </message>
    <message>
        <source>Routenname</source>
        <translation>Route name</translation>
    </message>
    <message>
        <source>Geschätzte Dauer</source>
        <translation>Estimated duration</translation>
    </message>
    <message>
        <source>Distanz (km)</source>
        <translation>Distance (km)</translation>
    </message>
    <message>
        <source>Anzahl Aufstiegsanlagen</source>
        <translation>Number of lifts</translation>
    </message>
    <message>
        <source>Höhendifferenz (km)</source>
        <translation>Height difference (km)</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
</context>
<context>
    <name>zvm::ZVMWidget</name>
    <message>
        <source>Zu viele Parameter</source>
        <translation>Too many entries</translation>
    </message>
    <message>
        <source>Bitte geben Sie entweder die Skipassnummer oder die Skicardnummer an.</source>
        <translation>Please enter either the ski-pass number or the ski-card number.</translation>
    </message>
    <message>
        <source>Fehlende Angabe</source>
        <translation>Missing entry</translation>
    </message>
    <message>
        <source>Bitte geben Sie die Nummer des Skipasses oder der Skicard an.</source>
        <translation>Please enter the number of the ski pass or of the ski card.</translation>
    </message>
    <message>
        <source>Die ersten 8 alphanumerischen Zeichen auf ihrer Karte</source>
        <translation>The first 8 letters and digits on your card</translation>
    </message>
    <message>
        <source>Die erste Zahlenkombination auf ihrem Skipass</source>
        <translation>The first group of digits on your ski pass</translation>
    </message>
</context>
<context>
    <name>PointAnalysisDialog</name>
    <message>
        <source>Die Geländehöhe des Punktes ist nicht bekannt (außerhalb des Geländes oder ohne Höhendaten); der Punkt wurde nicht übernommen, die bisherige Analyse bleibt.</source>
        <translation>The terrain height of the point is not known (outside the terrain or without height data); the point was not taken, the analysis stays as it was.</translation>
    </message>
</context>
</TS>
