<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>frmSplash</name>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>TQM2410 温度变送模块调试软件 Velmora</source>
        <translation>TQM2410 Temperature Transmitter Commissioning Tool Velmora</translation>
    </message>
</context>
</TS>
