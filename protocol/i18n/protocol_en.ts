<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>ModuleLink</name>
    <message>
        <source>发送: </source>
        <translation>Sent: </translation>
    </message>
    <message>
        <source>接收: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>模块波特率为 %1，本机串口不支持此波特率，无法以此波特率通讯</source>
        <translation>The module runs at %1 bit/s, a rate this PC&apos;s serial port lacks: no communication at that rate</translation>
    </message>
</context>
<context>
    <name>protocol</name>
    <message>
        <source>偏移值必须是-3276.8到3276.7之间的数字</source>
        <translation>The offset must be a number from -3276.8 to 3276.7</translation>
    </message>
    <message>
        <source>错误输出值必须是-3276.8到3276.7之间的数字</source>
        <translation>The error output must be a number from -3276.8 to 3276.7</translation>
    </message>
    <message>
        <source>新站地址必须是0到65535之间的数字</source>
        <translation>The new station address must be a number from 0 to 65535</translation>
    </message>
    <message>
        <source>请先选择<byte value="xd"/>
</source>
        <translation>Please choose an item first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>请先在通道选择中选定通道<byte value="xd"/>
</source>
        <translation>Please choose a channel first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The serial port is not open!</translation>
    </message>
    <message>
        <source>站地址必须是0到255之间的数字</source>
        <translation>The station address must be a number from 0 to 255</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
</context>
</TS>
