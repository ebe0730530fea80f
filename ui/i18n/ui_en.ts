<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>MainMenu</name>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>保存监视内容(&amp;S)…</source>
        <translation>&amp;Save Monitor Text…</translation>
    </message>
    <message>
        <source>退出(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>工具(&amp;T)</source>
        <translation>&amp;Tools</translation>
    </message>
    <message>
        <source>自动查找串口和波特率(&amp;A)</source>
        <translation>&amp;Auto-Detect Port and Baud Rate</translation>
    </message>
    <message>
        <source>语言(&amp;L)</source>
        <translation>&amp;Language</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>关于(&amp;A)…</source>
        <translation>&amp;About…</translation>
    </message>
    <message>
        <source>保存监视内容</source>
        <translation>Save Monitor Text</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>无法保存到 %1：%2</source>
        <translation>Cannot save to %1: %2</translation>
    </message>
    <message>
        <source>关于 TQM2410 调试软件</source>
        <translation>About the TQM2410 Commissioning Tool</translation>
    </message>
    <message>
        <source>TQM2410 调试软件</source>
        <translation>TQM2410 Commissioning Tool</translation>
    </message>
    <message>
        <source>版本 %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Qt %1（编译时 %2）</source>
        <translation>Qt %1 (built with %2)</translation>
    </message>
    <message>
        <source>许可</source>
        <translation>Licence</translation>
    </message>
    <message>
        <source>本工具：%1</source>
        <translation>This tool: %1</translation>
    </message>
    <message>
        <source>所用的库：</source>
        <translation>Libraries it uses:</translation>
    </message>
    <message>
        <source>Qt 6 Core、Gui、Widgets、Serial Port、Serial Bus：GNU LGPL 第 3 版</source>
        <translation>Qt 6 Core, Gui, Widgets, Serial Port, Serial Bus: GNU LGPL v3</translation>
    </message>
    <message>
        <source>Qt Charts：GNU GPL 第 3 版</source>
        <translation>Qt Charts: GNU GPL v3</translation>
    </message>
    <message>
        <source>Qt 的源代码与许可全文见 https://www.qt.io/licensing/</source>
        <translation>Qt&apos;s source code and licence texts: https://www.qt.io/licensing/</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>GNU GPL 第 3 版或更新版本</source>
        <translation>GNU GPL version 3 or later</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>TQM2410 调试软件 %1 V1.0</source>
        <translation>TQM2410 Commissioning Tool %1 V1.0</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>串口 COM%1 已由其他窗口打开，本窗口已关闭该串口</source>
        <translation>COM%1 was opened by another window and has been closed here</translation>
    </message>
    <message>
        <source>串口 %1 已断开（设备已拔出或对端已关闭），已关闭该串口</source>
        <translation>%1 was lost (adapter unplugged or far end closed) and has been closed</translation>
    </message>
    <message>
        <source>当前用户无权打开以下串口设备:</source>
        <translation>This user may not open these serial devices:</translation>
    </message>
    <message>
        <source>开始检测: COM-%1, 波特率 = %2</source>
        <translation>Detecting: COM-%1, baud rate = %2</translation>
    </message>
    <message>
        <source>完成检测: COM-%1, 波特率 = %2, %3</source>
        <translation>Detected: COM-%1, baud rate = %2, %3</translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>answered</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>收到: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Detection finished!</translation>
    </message>
    <message>
        <source>实时温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>TQM2410调试软件</source>
        <translation>TQM2410 Tool</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 not supported</translation>
    </message>
    <message>
        <source>不支持1.5位</source>
        <translation>1.5 stop bits not supported</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Detect</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>通道选择</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>蓝色项都需要先选定通道</source>
        <translation>Blue groups act on the channel chosen here</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址,0为广播地址</source>
        <translation>Station address of the module to configure; 0 is the broadcast address</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>CH1读取</source>
        <translation>Read CH1</translation>
    </message>
    <message>
        <source>CH2读取</source>
        <translation>Read CH2</translation>
    </message>
    <message>
        <source>CH3读取</source>
        <translation>Read CH3</translation>
    </message>
    <message>
        <source>CH4读取</source>
        <translation>Read CH4</translation>
    </message>
    <message>
        <source>CH5读取</source>
        <translation>Read CH5</translation>
    </message>
    <message>
        <source>CH6读取</source>
        <translation>Read CH6</translation>
    </message>
    <message>
        <source>CH7读取</source>
        <translation>Read CH7</translation>
    </message>
    <message>
        <source>CH8读取</source>
        <translation>Read CH8</translation>
    </message>
    <message>
        <source>CH9读取</source>
        <translation>Read CH9</translation>
    </message>
    <message>
        <source>CH10读取</source>
        <translation>Read CH10</translation>
    </message>
    <message>
        <source>CH11读取</source>
        <translation>Read CH11</translation>
    </message>
    <message>
        <source>CH12读取</source>
        <translation>Read CH12</translation>
    </message>
    <message>
        <source>CH13读取</source>
        <translation>Read CH13</translation>
    </message>
    <message>
        <source>CH14读取</source>
        <translation>Read CH14</translation>
    </message>
    <message>
        <source>CH15读取</source>
        <translation>Read CH15</translation>
    </message>
    <message>
        <source>CH16读取</source>
        <translation>Read CH16</translation>
    </message>
    <message>
        <source>CH17读取</source>
        <translation>Read CH17</translation>
    </message>
    <message>
        <source>CH18读取</source>
        <translation>Read CH18</translation>
    </message>
    <message>
        <source>CH19读取</source>
        <translation>Read CH19</translation>
    </message>
    <message>
        <source>CH20读取</source>
        <translation>Read CH20</translation>
    </message>
    <message>
        <source>读取全部</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>PC端不支持43000 56000</source>
        <translation>The PC does not support 43000 or 56000</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation>The PC does not support 1.5; test with 2.0 stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>偏移值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>输入类型</source>
        <translation>Input type</translation>
    </message>
    <message>
        <source>设备温度</source>
        <translation>Device temperature</translation>
    </message>
    <message>
        <source>热电偶的冷端温度</source>
        <translation>Cold-junction temperature</translation>
    </message>
    <message>
        <source>错误输出值</source>
        <translation>Error output</translation>
    </message>
    <message>
        <source>设置值不应当在测量范围内的值</source>
        <translation>Choose a value outside the measuring range</translation>
    </message>
    <message>
        <source>硬件随机编号</source>
        <translation>Hardware id</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率<byte value="xd"/>
</source>
        <translation>This tool does not support 43000 baud<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>当前用户无权打开以下串口设备: %1。%2</source>
        <translation>This user may not open these serial devices: %1. %2</translation>
    </message>
</context>
</TS>
