<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="de_DE">
<context>
    <name>LanguageManagement</name>
    <message>
        <source>Deutsch</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>Englisch</source>
        <translation>Englisch</translation>
    </message>
    <message>
        <source>Französisch</source>
        <translation>Französisch</translation>
    </message>
    <message>
        <source>Indonesisch</source>
        <translation>Indonesisch</translation>
    </message>
    <message>
        <source>Italienisch</source>
        <translation>Italienisch</translation>
    </message>
    <message>
        <source>Ladinisch</source>
        <translation>Ladinisch</translation>
    </message>
</context>
<context>
    <name>OSD Display</name>
    <message>
        <source>&lt;camera position&gt;</source>
        <translation>Kamera:</translation>
    </message>
    <message>
        <source>&lt;cursor position&gt;</source>
        <translation>Cursor:</translation>
    </message>
    <message>
        <source>&lt;POI position&gt;</source>
        <translation>Blickpunkt:</translation>
    </message>
    <message>
        <source>&lt;height&gt;: </source>
        <translation>Höhe: </translation>
    </message>
</context>
</TS>
