<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id_ID" sourcelanguage="de_DE">
<context>
    <name>LanguageManagement</name>
    <message>
        <source>Deutsch</source>
        <translation>Jerman</translation>
    </message>
    <message>
        <source>Englisch</source>
        <translation>Inggris</translation>
    </message>
    <message>
        <source>Französisch</source>
        <translation>Prancis</translation>
    </message>
    <message>
        <source>Indonesisch</source>
        <translation>Indonesia</translation>
    </message>
    <message>
        <source>Italienisch</source>
        <translation>Italia</translation>
    </message>
    <message>
        <source>Ladinisch</source>
        <translation>Ladin</translation>
    </message>
</context>
</TS>
