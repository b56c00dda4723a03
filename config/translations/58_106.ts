<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT" sourcelanguage="de_DE">
<context>
    <name>LanguageManagement</name>
    <message>
        <source>Deutsch</source>
        <translation>Tedesco</translation>
    </message>
    <message>
        <source>Englisch</source>
        <translation>Inglese</translation>
    </message>
    <message>
        <source>Französisch</source>
        <translation>Francese</translation>
    </message>
    <message>
        <source>Indonesisch</source>
        <translation>Indonesiano</translation>
    </message>
    <message>
        <source>Italienisch</source>
        <translation>Italiano</translation>
    </message>
    <message>
        <source>Ladinisch</source>
        <translation>Ladino</translation>
    </message>
</context>
</TS>
