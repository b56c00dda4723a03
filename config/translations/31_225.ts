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
</TS>
