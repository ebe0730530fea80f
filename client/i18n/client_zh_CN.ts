<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>PortInfo</name>
    <message>
        <source>%1 belongs to the group &quot;%2&quot;. To open it, join that group:
    sudo usermod -aG %2 $USER
then log out and in again.</source>
        <translation>%1 属于用户组“%2”。要打开它，请加入该组：
    sudo usermod -aG %2 $USER
然后注销并重新登录。</translation>
    </message>
    <message>
        <source>This user may not open %1. Ask the administrator for the right to read and write it.</source>
        <translation>当前用户无权打开 %1。请向管理员申请读写权限。</translation>
    </message>
</context>
<context>
    <name>client::AfterRestart</name>
    <message>
        <source>the module&apos;s serial settings after the restart (baud %1, stop bits %2, parity %3, station %4) are not ones a port opens at</source>
        <translation>模块重启后的串口设置（波特率 %1，停止位 %2，校验 %3，站地址 %4）无法用于打开串口</translation>
    </message>
</context>
<context>
    <name>client::Assign</name>
    <message>
        <source>after the restart the module does not hold the plan&apos;s %1</source>
        <translation>重启后模块中的 %1 不是计划的值</translation>
    </message>
    <message>
        <source>%1; is the new module alone on the line? Two modules at one address answer over each other</source>
        <translation>%1；新模块是线路上唯一的模块吗？同一地址上的两个模块会同时应答</translation>
    </message>
</context>
<context>
    <name>client::Calibration</name>
    <message>
        <source>the sensor of CH%1 failed</source>
        <translation>CH%1 的传感器故障</translation>
    </message>
    <message>
        <source>an offset of %1 °C is more than the module holds (-3276.8 to 3276.7)</source>
        <translation>偏移量 %1 °C 超出模块可保存的范围（-3276.8 至 3276.7）</translation>
    </message>
    <message>
        <source>the test points&apos; errors differ by more than an offset can take away (a residual of %1 °C against a tolerance of ±%2 °C): look at the sensor&apos;s type and its wiring</source>
        <translation>各测试点的误差相差过大，偏移值无法消除（残差 %1 °C，容差 ±%2 °C）：请检查传感器类型和接线</translation>
    </message>
</context>
<context>
    <name>client::Error</name>
    <message>
        <source>The gateway answered for the module: exception 0A, gateway path unavailable</source>
        <translation>网关代模块回复：异常 0A，网关路径不可用</translation>
    </message>
    <message>
        <source>The gateway answered for the module: exception 0B, target device failed to respond</source>
        <translation>网关代模块回复：异常 0B，目标设备未响应</translation>
    </message>
    <message>
        <source>Host not found</source>
        <translation>找不到主机</translation>
    </message>
    <message>
        <source>Connection refused</source>
        <translation>连接被拒绝</translation>
    </message>
    <message>
        <source>No connection within the timeout</source>
        <translation>超时内未能连接</translation>
    </message>
    <message>
        <source>The connection was lost</source>
        <translation>连接已断开</translation>
    </message>
    <message>
        <source>Two answers to one request</source>
        <translation>一个请求收到两个应答</translation>
    </message>
    <message>
        <source>Another module answers at the station</source>
        <translation>该站由另一个模块应答</translation>
    </message>
    <message>
        <source>its CRC does not fit</source>
        <translation>CRC 校验不符</translation>
    </message>
    <message>
        <source>it is the reply of another station or to another request</source>
        <translation>这是其他站或其他请求的回复</translation>
    </message>
    <message>
        <source>its length does not fit the request</source>
        <translation>长度与请求不符</translation>
    </message>
    <message>
        <source>more bytes arrived than any reply holds</source>
        <translation>收到的字节超过任何回复的长度</translation>
    </message>
    <message>
        <source>it is not a valid reply to the request</source>
        <translation>不是对该请求的有效回复</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>No answer from the module within the timeout</source>
        <translation>模块在超时时间内没有应答</translation>
    </message>
    <message>
        <source>The module&apos;s answer was damaged: %1</source>
        <translation>模块的应答已损坏：%1</translation>
    </message>
    <message>
        <source>The module refused the request: exception %1, %2</source>
        <translation>模块拒绝了请求：异常 %1，%2</translation>
    </message>
    <message>
        <source>The serial port does not exist</source>
        <translation>串口不存在</translation>
    </message>
    <message>
        <source>You may not open this serial port</source>
        <translation>无权打开此串口</translation>
    </message>
    <message>
        <source>The serial port is in use by another program or window</source>
        <translation>串口正被其他程序或窗口使用</translation>
    </message>
    <message>
        <source>The serial port went away while it was open</source>
        <translation>串口在打开期间消失了</translation>
    </message>
    <message>
        <source>The serial port failed</source>
        <translation>串口故障</translation>
    </message>
    <message>
        <source>No port or link is open</source>
        <translation>没有打开的串口或连接</translation>
    </message>
    <message>
        <source>The module took the write but reads back another value</source>
        <translation>模块接受了写入，但读回的值不同</translation>
    </message>
    <message>
        <source>No backup: the module holds values it would refuse to have written back</source>
        <translation>未备份：模块中有恢复时会被拒绝写回的值</translation>
    </message>
    <message>
        <source>Bad input</source>
        <translation>输入有误</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>illegal function</source>
        <translation>非法功能</translation>
    </message>
    <message>
        <source>illegal data address</source>
        <translation>非法数据地址</translation>
    </message>
    <message>
        <source>illegal data value</source>
        <translation>非法数据值</translation>
    </message>
    <message>
        <source>server device failure</source>
        <translation>从站设备故障</translation>
    </message>
    <message>
        <source>acknowledge</source>
        <translation>已确认</translation>
    </message>
    <message>
        <source>server device busy</source>
        <translation>从站设备忙</translation>
    </message>
    <message>
        <source>negative acknowledge</source>
        <translation>否定确认</translation>
    </message>
    <message>
        <source>memory parity error</source>
        <translation>存储奇偶校验错误</translation>
    </message>
    <message>
        <source>gateway path unavailable</source>
        <translation>网关路径不可用</translation>
    </message>
    <message>
        <source>gateway target device failed to respond</source>
        <translation>网关目标设备无响应</translation>
    </message>
    <message>
        <source>unknown exception</source>
        <translation>未知异常</translation>
    </message>
    <message>
        <source>Could not write the file</source>
        <translation>无法写入文件</translation>
    </message>
    <message>
        <source>Not the module meant</source>
        <translation>不是预期的模块</translation>
    </message>
    <message>
        <source>The device server did not set its port as asked</source>
        <translation>串口服务器未按要求设置其端口</translation>
    </message>
</context>
<context>
    <name>client::Items</name>
    <message>
        <source>The offset must be a number from -3276.8 to 3276.7</source>
        <translation>偏移值必须是-3276.8到3276.7之间的数字</translation>
    </message>
    <message>
        <source>The error output value must be a number from -3276.8 to 3276.7</source>
        <translation>错误输出值必须是-3276.8到3276.7之间的数字</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无校验</translation>
    </message>
    <message>
        <source>odd</source>
        <translation>奇校验</translation>
    </message>
    <message>
        <source>even</source>
        <translation>偶校验</translation>
    </message>
    <message>
        <source>The station address must be a whole number from 1 to 247</source>
        <translation>站地址必须是1到247之间的整数</translation>
    </message>
    <message>
        <source>The baud rate must be one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200</source>
        <translation>波特率必须是300、600、1200、2400、4800、9600、19200、38400、43000、56000、57600、115200之一</translation>
    </message>
    <message>
        <source>Stop bits must be 1, 1.5 or 2</source>
        <translation>停止位必须是1、1.5或2</translation>
    </message>
    <message>
        <source>The parity must be none, odd or even</source>
        <translation>校验必须是无校验、奇校验或偶校验</translation>
    </message>
    <message>
        <source>The input type must be pt100 or pt1000</source>
        <translation>输入类型必须是PT100或PT1000</translation>
    </message>
    <message>
        <source>This value is read only</source>
        <translation>此值只读</translation>
    </message>
    <message>
        <source>code %1</source>
        <translation>代码 %1</translation>
    </message>
</context>
<context>
    <name>client::JsonFields</name>
    <message>
        <source>must be one of %1</source>
        <translation>必须是 %1 之一</translation>
    </message>
    <message>
        <source>is not a date (YYYY-MM-DD)</source>
        <translation>不是日期（YYYY-MM-DD）</translation>
    </message>
    <message>
        <source>not a record file (&quot;format&quot; is not &quot;%1&quot;)</source>
        <translation>不是记录文件（“format”不是“%1”）</translation>
    </message>
    <message>
        <source>a record file</source>
        <translation>记录文件</translation>
    </message>
    <message>
        <source>%1: not a regular file</source>
        <translation>%1：不是普通文件</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>%1: too large for a record file</source>
        <translation>%1：作为记录文件过大</translation>
    </message>
    <message>
        <source>&quot;%1&quot; %2</source>
        <translation>“%1”%2</translation>
    </message>
    <message>
        <source>is not a key of %1</source>
        <translation>不是%1的键</translation>
    </message>
    <message>
        <source>is %1; this tool reads version %2</source>
        <translation>为 %1；本工具读取版本 %2</translation>
    </message>
    <message>
        <source>is missing</source>
        <translation>缺失</translation>
    </message>
    <message>
        <source>must be a text</source>
        <translation>必须是文本</translation>
    </message>
    <message>
        <source>must be a whole number</source>
        <translation>必须是整数</translation>
    </message>
    <message>
        <source>is %1, not within %2 to %3</source>
        <translation>为 %1，不在 %2 至 %3 之间</translation>
    </message>
    <message>
        <source>is %1; the module holds %2 to %3</source>
        <translation>为 %1；模块可保存 %2 至 %3</translation>
    </message>
    <message>
        <source>must be a number</source>
        <translation>必须是数字</translation>
    </message>
    <message>
        <source>must be a number of degrees</source>
        <translation>必须是度数</translation>
    </message>
    <message>
        <source>is %1; the module keeps tenths of a degree</source>
        <translation>为 %1；模块以 0.1 度为单位保存</translation>
    </message>
    <message>
        <source>is %1; the module holds -3276.8 to 3276.7</source>
        <translation>为 %1；模块可保存 -3276.8 至 3276.7</translation>
    </message>
    <message>
        <source>must be true or false</source>
        <translation>必须是 true 或 false</translation>
    </message>
    <message>
        <source>is not a date and time in ISO 8601</source>
        <translation>不是 ISO 8601 格式的日期和时间</translation>
    </message>
    <message>
        <source>must be an object</source>
        <translation>必须是对象</translation>
    </message>
    <message>
        <source>must be a list</source>
        <translation>必须是列表</translation>
    </message>
    <message>
        <source>is %1, a channel listed twice</source>
        <translation>为 %1，该通道列出了两次</translation>
    </message>
</context>
<context>
    <name>client::LineBackup</name>
    <message>
        <source>modules &quot;%1&quot; and &quot;%2&quot; would both be backed up as %3</source>
        <translation>模块“%1”和“%2”的备份将是同一个文件 %3</translation>
    </message>
</context>
<context>
    <name>client::LineFile</name>
    <message>
        <source>not a line file (&quot;format&quot; is not &quot;%1&quot;)</source>
        <translation>不是线路文件（“format”不是“%1”）</translation>
    </message>
    <message>
        <source>%1: no such file</source>
        <translation>%1：文件不存在</translation>
    </message>
    <message>
        <source>%1: not a regular file</source>
        <translation>%1：不是普通文件</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>%1: too large for a line file</source>
        <translation>%1：线路文件不应这么大</translation>
    </message>
    <message>
        <source>Station %1 on %2 is left out: more than one module answers there; give them addresses of their own first.</source>
        <translation>%2 上的站 %1 未列入：此地址有不止一个模块应答；请先给它们各自的地址。</translation>
    </message>
    <message>
        <source>Station %1 on %2 at %3 %4 is left out: a line has one port, rate and format.</source>
        <translation>%2 上 %3 %4 的站 %1 未列入：一条线路只有一个串口、波特率和格式。</translation>
    </message>
    <message>
        <source>the module at station %1 has hardware id %2; the line file names %3</source>
        <translation>站 %1 的模块硬件编号为 %2；线路文件中为 %3</translation>
    </message>
    <message>
        <source>is above &quot;high&quot;</source>
        <translation>高于“high”</translation>
    </message>
    <message>
        <source>must not be empty</source>
        <translation>不能为空</translation>
    </message>
    <message>
        <source>is &quot;%1&quot;, the name of another module</source>
        <translation>为“%1”，与另一模块同名</translation>
    </message>
    <message>
        <source>is %1, the address of another module</source>
        <translation>为 %1，与另一模块的站号相同</translation>
    </message>
    <message>
        <source>a line file</source>
        <translation>线路文件</translation>
    </message>
    <message>
        <source>is no port or link: %1</source>
        <translation>不是端口或链接：%1</translation>
    </message>
    <message>
        <source>is %1, not a rate of the module</source>
        <translation>为 %1，不是模块的波特率</translation>
    </message>
</context>
<context>
    <name>client::LineIdentity</name>
    <message>
        <source>another module is at station %1: hardware id %2, the line file names %3 for %4</source>
        <translation>站 %1 上是另一个模块：硬件编号 %2，线路文件中 %4 的硬件编号为 %3</translation>
    </message>
</context>
<context>
    <name>client::LineMqtt</name>
    <message>
        <source>MQTT: the broker at %1 is away (%2); up to %3 messages are kept for it, the oldest dropped beyond.</source>
        <translation>MQTT：%1 的 broker 不可达（%2）；为它最多保留 %3 条消息，超出时丢弃最早的。</translation>
    </message>
    <message>
        <source>MQTT: connected to the broker at %1; %2 messages were dropped while it was away.</source>
        <translation>MQTT：已连接 %1 的 broker；它不可达期间丢弃了 %2 条消息。</translation>
    </message>
    <message>
        <source>MQTT: connected to the broker at %1.</source>
        <translation>MQTT：已连接 %1 的 broker。</translation>
    </message>
    <message>
        <source>; MQTT connecting (%1 queued)</source>
        <translation>；MQTT 正在连接（排队 %1 条）</translation>
    </message>
    <message>
        <source>; MQTT broker away (%1 queued, %2 dropped)</source>
        <translation>；MQTT broker 不可达（排队 %1 条，丢弃 %2 条）</translation>
    </message>
    <message>
        <source>MQTT: %1 messages were not sent: the broker at %2 did not take them.</source>
        <translation>MQTT：%1 条消息未发出：%2 的 broker 没有接收。</translation>
    </message>
    <message>
        <source>MQTT: %1 messages acknowledged by the broker, %2 dropped.</source>
        <translation>MQTT：broker 已确认 %1 条消息，丢弃 %2 条。</translation>
    </message>
</context>
<context>
    <name>client::Link</name>
    <message>
        <source>&quot;%1&quot; is no link: %2</source>
        <translation>“%1”不是有效的网络连接：%2</translation>
    </message>
    <message>
        <source>an IPv6 address needs its closing bracket</source>
        <translation>IPv6 地址缺少右方括号</translation>
    </message>
    <message>
        <source>only a port may follow the host</source>
        <translation>主机后只能跟端口</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no IPv6 address</source>
        <translation>“%1”不是 IPv6 地址</translation>
    </message>
    <message>
        <source>an IPv6 address goes in brackets, as [::1]</source>
        <translation>IPv6 地址须写在方括号内，如 [::1]</translation>
    </message>
    <message>
        <source>the host is missing</source>
        <translation>缺少主机</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no IPv4 address</source>
        <translation>“%1”不是 IPv4 地址</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no host name (letters, digits, hyphens and dots)</source>
        <translation>“%1”不是主机名（字母、数字、连字符和点）</translation>
    </message>
    <message>
        <source>rtu+tcp:// needs a port, as rtu+tcp://HOST:4001</source>
        <translation>rtu+tcp:// 须给出端口，如 rtu+tcp://主机:4001</translation>
    </message>
    <message>
        <source>the port must be a number from 1 to 65535, not &quot;%1&quot;</source>
        <translation>端口须为 1 到 65535 的数字，而非“%1”</translation>
    </message>
    <message>
        <source>%1 (%2 ms)</source>
        <translation>%1（%2 毫秒）</translation>
    </message>
    <message>
        <source>the kind must be tcp://, rtu+tcp:// or rfc2217://</source>
        <translation>类型须为 tcp://、rtu+tcp:// 或 rfc2217://</translation>
    </message>
    <message>
        <source>rfc2217:// needs a port, as rfc2217://HOST:4001</source>
        <translation>rfc2217:// 需要端口，如 rfc2217://主机:4001</translation>
    </message>
    <message>
        <source>%1 is not installed</source>
        <translation>%1 未安装</translation>
    </message>
</context>
<context>
    <name>client::ModbusTcpLink</name>
    <message>
        <source>a reply from unit %1 to a request for unit %2</source>
        <translation>单元 %1 回复了发给单元 %2 的请求</translation>
    </message>
    <message>
        <source>a reply for function %1 to a request for function %2</source>
        <translation>功能码 %1 的回复对应功能码 %2 的请求</translation>
    </message>
    <message>
        <source>the write&apos;s echo differs</source>
        <translation>写入的回显不符</translation>
    </message>
    <message>
        <source>%1 sends what is no Modbus TCP frame</source>
        <translation>%1 发送的不是 Modbus TCP 帧</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <source>an exception reply of %1 bytes</source>
        <translation>%1 字节的异常回复</translation>
    </message>
    <message>
        <source>%1 bytes of registers instead of %2</source>
        <translation>寄存器数据 %1 字节，应为 %2 字节</translation>
    </message>
    <message>
        <source>a request is in progress</source>
        <translation>另一个请求正在进行</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 毫秒</translation>
    </message>
</context>
<context>
    <name>client::ModuleClient</name>
    <message>
        <source>station %1 answers with hardware id %2, before with %3</source>
        <translation>站 %1 以硬件编号 %2 应答，此前为 %3</translation>
    </message>
    <message>
        <source>the channel must be from 1 to 20, not %1</source>
        <translation>通道必须是 1 到 20，而不是 %1</translation>
    </message>
    <message>
        <source>station address %1 is not 1 to 247</source>
        <translation>站地址 %1 不在 1 到 247 之间</translation>
    </message>
    <message>
        <source>line settings the module cannot use</source>
        <translation>模块无法使用的串口设置</translation>
    </message>
    <message>
        <source>%1 has no device</source>
        <translation>%1 没有对应的设备</translation>
    </message>
    <message>
        <source>another window took %1</source>
        <translation>其他窗口打开了 %1</translation>
    </message>
    <message>
        <source>1 to 125 registers</source>
        <translation>1 到 125 个寄存器</translation>
    </message>
    <message>
        <source>%1 is read only</source>
        <translation>%1 是只读的</translation>
    </message>
    <message>
        <source>the module cannot hold %1 as %2</source>
        <translation>模块无法把 %1 存为 %2</translation>
    </message>
    <message>
        <source>wrote %1, reads back %2</source>
        <translation>写入 %1，读回 %2</translation>
    </message>
</context>
<context>
    <name>client::ModuleConfig</name>
    <message>
        <source>not a TQM2410 configuration file (no JSON object)</source>
        <translation>不是 TQM2410 配置文件（没有 JSON 对象）</translation>
    </message>
    <message>
        <source>not a TQM2410 configuration file (&quot;format&quot; is not &quot;%1&quot;)</source>
        <translation>不是 TQM2410 配置文件（“format”不是“%1”）</translation>
    </message>
    <message>
        <source>the field &quot;schemaVersion&quot; is missing</source>
        <translation>缺少字段“schemaVersion”</translation>
    </message>
    <message>
        <source>schema version %1; this tool reads version %2</source>
        <translation>格式版本为 %1；本工具读取版本 %2</translation>
    </message>
    <message>
        <source>%1: no such file</source>
        <translation>%1：文件不存在</translation>
    </message>
    <message>
        <source>%1: not a regular file</source>
        <translation>%1：不是普通文件</translation>
    </message>
    <message>
        <source>%1: %2 bytes, too large for a configuration file</source>
        <translation>%1：%2 字节，配置文件不应这么大</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>%1: too large for a configuration file</source>
        <translation>%1：配置文件不应这么大</translation>
    </message>
    <message>
        <source>a configuration file</source>
        <translation>配置文件</translation>
    </message>
    <message>
        <source>has rate %1, which does not match code %2 (%3 bit/s)</source>
        <translation>的波特率 %1 与代码 %2（%3 bit/s）不符</translation>
    </message>
    <message>
        <source>must list the module&apos;s %1 channels</source>
        <translation>必须列出模块的 %1 个通道</translation>
    </message>
    <message>
        <source>is %1, not an input type code of the module</source>
        <translation>为 %1，不是模块的输入类型代码</translation>
    </message>
    <message>
        <source>does not match input type code %1</source>
        <translation>与输入类型代码 %1 不符</translation>
    </message>
</context>
<context>
    <name>client::Record</name>
    <message>
        <source>module lost</source>
        <translation>模块失联</translation>
    </message>
    <message>
        <source>module back</source>
        <translation>模块恢复应答</translation>
    </message>
    <message>
        <source>sensor failed</source>
        <translation>传感器故障</translation>
    </message>
    <message>
        <source>sensor repaired</source>
        <translation>传感器恢复</translation>
    </message>
    <message>
        <source>limit crossed</source>
        <translation>超出限值</translation>
    </message>
    <message>
        <source>limit back</source>
        <translation>回到限值内</translation>
    </message>
    <message>
        <source>configuration written</source>
        <translation>写入配置</translation>
    </message>
    <message>
        <source>assigned</source>
        <translation>分配地址</translation>
    </message>
    <message>
        <source>calibrated</source>
        <translation>校准</translation>
    </message>
    <message>
        <source>adopted</source>
        <translation>采用新模块</translation>
    </message>
    <message>
        <source>checked</source>
        <translation>对照计划检查</translation>
    </message>
    <message>
        <source>loop-checked</source>
        <translation>回路检查</translation>
    </message>
    <message>
        <source>another module</source>
        <translation>站址上换成了另一模块</translation>
    </message>
</context>
<context>
    <name>client::Report</name>
    <message>
        <source>TQM2410 commissioning report</source>
        <translation>TQM2410 调试报告</translation>
    </message>
    <message>
        <source>Module</source>
        <translation>模块</translation>
    </message>
    <message>
        <source>Hardware id</source>
        <translation>硬件编号</translation>
    </message>
    <message>
        <source>Station address</source>
        <translation>站地址</translation>
    </message>
    <message>
        <source>Baud rate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>校验</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>停止位</translation>
    </message>
    <message>
        <source>Reached at</source>
        <translation>连接方式</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>通道</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>通道</translation>
    </message>
    <message>
        <source>Input type</source>
        <translation>输入类型</translation>
    </message>
    <message>
        <source>Offset (°C)</source>
        <translation>偏移值（°C）</translation>
    </message>
    <message>
        <source>Error output (°C)</source>
        <translation>错误输出值（°C）</translation>
    </message>
    <message>
        <source>Reading (°C)</source>
        <translation>读数（°C）</translation>
    </message>
    <message>
        <source>sensor failed</source>
        <translation>传感器故障</translation>
    </message>
    <message>
        <source>Commissioning</source>
        <translation>调试信息</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>操作人员</translation>
    </message>
    <message>
        <source>Tool version</source>
        <translation>工具版本</translation>
    </message>
    <message>
        <source>%1: a report is written as .pdf, .html or .htm</source>
        <translation>%1：报告只能保存为 .pdf、.html 或 .htm</translation>
    </message>
    <message>
        <source>%1: a PDF needs a graphical application</source>
        <translation>%1：生成 PDF 需要图形界面程序</translation>
    </message>
    <message>
        <source>%1: no PDF writer: %2</source>
        <translation>%1：无法生成 PDF：%2</translation>
    </message>
    <message>
        <source>%1: no PDF came of the report</source>
        <translation>%1：报告未能生成 PDF</translation>
    </message>
    <message>
        <source>%1 is not installed</source>
        <translation>%1 未安装</translation>
    </message>
    <message>
        <source>even parity</source>
        <translation>偶校验</translation>
    </message>
    <message>
        <source>odd parity</source>
        <translation>奇校验</translation>
    </message>
    <message>
        <source>no parity</source>
        <translation>无校验</translation>
    </message>
    <message>
        <source>2 stop bits</source>
        <translation>2 个停止位</translation>
    </message>
    <message>
        <source>1 stop bit</source>
        <translation>1 个停止位</translation>
    </message>
    <message>
        <source>%1, %2 bit/s, %3, %4</source>
        <translation>%1，%2 bit/s，%3，%4</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>Signatures</source>
        <translation>签字</translation>
    </message>
    <message>
        <source>Commissioned by</source>
        <translation>调试方</translation>
    </message>
    <message>
        <source>Accepted by (customer)</source>
        <translation>验收方（客户）</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Signature</source>
        <translation>签名</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>安装地点</translation>
    </message>
    <message>
        <source>Date and time</source>
        <translation>日期和时间</translation>
    </message>
    <message>
        <source>%1, station %2</source>
        <translation>%1，站地址 %2</translation>
    </message>
    <message>
        <source>Tag</source>
        <translation>位号</translation>
    </message>
    <message>
        <source>Low limit (°C)</source>
        <translation>下限（°C）</translation>
    </message>
    <message>
        <source>High limit (°C)</source>
        <translation>上限（°C）</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>pass</source>
        <translation>合格</translation>
    </message>
    <message>
        <source>fail</source>
        <translation>不合格</translation>
    </message>
    <message>
        <source>Every sensor gave a reading.</source>
        <translation>所有传感器均有读数。</translation>
    </message>
    <message>
        <source>Failed sensor: %1.</source>
        <translation>传感器故障：%1。</translation>
    </message>
    <message>
        <source>Failed sensors: %1.</source>
        <translation>传感器故障：%1。</translation>
    </message>
    <message>
        <source>Every channel with limits passed (%1 of %1).</source>
        <translation>设有限值的通道全部合格（%1 / %1）。</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>线路</translation>
    </message>
    <message>
        <source>TQM2410 line commissioning report</source>
        <translation>TQM2410 线路调试报告</translation>
    </message>
    <message>
        <source>Line summary</source>
        <translation>线路概况</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>站地址</translation>
    </message>
    <message>
        <source>Failed sensors</source>
        <translation>传感器故障</translation>
    </message>
    <message>
        <source>Outside the limits</source>
        <translation>超出限值</translation>
    </message>
    <message>
        <source>%1 of %2 modules passed.</source>
        <translation>%2 个模块中 %1 个合格。</translation>
    </message>
    <message>
        <source>&apos;Liberation Sans&apos;, &apos;DejaVu Sans&apos;, Arial</source>
        <comment>CSS font families of the report: a Latin sans face for English, a Song face for Chinese</comment>
        <translation>&apos;AR PL UMing CN&apos;, &apos;AR PL UMing TW&apos;, &apos;WenQuanYi Micro Hei&apos;, SimSun</translation>
    </message>
    <message>
        <source>Every channel with limits that gave a reading is within them (%1).</source>
        <translation>设有限值且有读数的通道均在限值内（%1 个）。</translation>
    </message>
    <message>
        <source>Offset</source>
        <translation>偏移值</translation>
    </message>
    <message>
        <source>Error output</source>
        <translation>错误输出值</translation>
    </message>
    <message>
        <source>as planned</source>
        <translation>与计划一致</translation>
    </message>
    <message>
        <source>differs from the plan</source>
        <translation>与计划不符</translation>
    </message>
    <message>
        <source>another module in its place</source>
        <translation>已被另一模块替换</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>无应答</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>%1 至 %2</translation>
    </message>
    <message>
        <source>%1 below its low limit (%2 °C)</source>
        <translation>%1 低于下限（%2 °C）</translation>
    </message>
    <message>
        <source>%1 above its high limit (%2 °C)</source>
        <translation>%1 高于上限（%2 °C）</translation>
    </message>
    <message>
        <source>%1 within its limits again</source>
        <translation>%1 回到限值内</translation>
    </message>
    <message>
        <source>%1 → %2</source>
        <translation>%1 → %2</translation>
    </message>
    <message>
        <source>%1: %2 %3</source>
        <translation>%1：%2 %3</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>serial number %1</source>
        <translation>序列号 %1</translation>
    </message>
    <message>
        <source>certificate due %1</source>
        <translation>证书有效期至 %1</translation>
    </message>
    <message>
        <source>Plan against the module</source>
        <translation>计划与模块对照</translation>
    </message>
    <message>
        <source>Every planned value is as the module holds it.</source>
        <translation>模块中的值与计划全部一致。</translation>
    </message>
    <message>
        <source>Item</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>Planned</source>
        <translation>计划值</translation>
    </message>
    <message>
        <source>Found</source>
        <translation>实际值</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>校准</translation>
    </message>
    <message>
        <source>No channel was calibrated.</source>
        <translation>没有通道做过校准。</translation>
    </message>
    <message>
        <source>Reference (°C)</source>
        <translation>标准值（°C）</translation>
    </message>
    <message>
        <source>As found (°C)</source>
        <translation>校前读数（°C）</translation>
    </message>
    <message>
        <source>Error (°C)</source>
        <translation>误差（°C）</translation>
    </message>
    <message>
        <source>As left (°C)</source>
        <translation>校后读数（°C）</translation>
    </message>
    <message>
        <source>no reading</source>
        <translation>无读数</translation>
    </message>
    <message>
        <source>%1 ± %2 (error %3)</source>
        <translation>%1 ± %2（误差 %3）</translation>
    </message>
    <message>
        <source>%1 ± %2</source>
        <translation>%1 ± %2</translation>
    </message>
    <message>
        <source>%1 (residual %2)</source>
        <translation>%1（残差 %2）</translation>
    </message>
    <message>
        <source>CH%1: %2, %3; tolerance ± %4 °C, %5 readings per point.</source>
        <translation>CH%1：%2，%3；允差 ± %4 °C，每个校准点读取 %5 次。</translation>
    </message>
    <message>
        <source>Reference instrument: %1.</source>
        <translation>标准器：%1。</translation>
    </message>
    <message>
        <source>Loop check</source>
        <translation>回路检查</translation>
    </message>
    <message>
        <source>No channel was loop-checked.</source>
        <translation>没有通道做过回路检查。</translation>
    </message>
    <message>
        <source>Expected</source>
        <translation>应为通道</translation>
    </message>
    <message>
        <source>Seen</source>
        <translation>实测通道</translation>
    </message>
    <message>
        <source>Change (°C)</source>
        <translation>变化（°C）</translation>
    </message>
    <message>
        <source>Input type as planned</source>
        <translation>输入类型与计划一致</translation>
    </message>
    <message>
        <source>Within its limits</source>
        <translation>在限值内</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>no</source>
        <translation>否</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>事件记录</translation>
    </message>
    <message>
        <source>No events were recorded.</source>
        <translation>没有记录到事件。</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>事件</translation>
    </message>
    <message>
        <source>Signed off</source>
        <translation>签署</translation>
    </message>
    <message>
        <source>Role</source>
        <translation>职责</translation>
    </message>
    <message>
        <source>failed: %1</source>
        <translation>不合格：%1</translation>
    </message>
    <message>
        <source>missing: %1</source>
        <translation>未做：%1</translation>
    </message>
    <message>
        <source>CH%1 below its low limit (%2 °C, limit %3 °C)</source>
        <translation>CH%1 低于下限（%2 °C，下限 %3 °C）</translation>
    </message>
    <message>
        <source>CH%1 above its high limit (%2 °C, limit %3 °C)</source>
        <translation>CH%1 高于上限（%2 °C，上限 %3 °C）</translation>
    </message>
    <message>
        <source>Commissioned</source>
        <translation>调试日期</translation>
    </message>
    <message>
        <source>Report made</source>
        <translation>报告生成时间</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>As planned</source>
        <translation>与计划一致</translation>
    </message>
    <message>
        <source>Calibrated</source>
        <translation>已校准</translation>
    </message>
    <message>
        <source>Loop-checked</source>
        <translation>已回路检查</translation>
    </message>
    <message>
        <source>no (%1)</source>
        <translation>否（%1 处）</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
</context>
<context>
    <name>client::Rfc2217Link</name>
    <message>
        <source>%1 bit/s</source>
        <translation>%1 bit/s</translation>
    </message>
    <message>
        <source>%1 data bits</source>
        <translation>%1 个数据位</translation>
    </message>
    <message>
        <source>no parity</source>
        <translation>无校验</translation>
    </message>
    <message>
        <source>odd parity</source>
        <translation>奇校验</translation>
    </message>
    <message>
        <source>even parity</source>
        <translation>偶校验</translation>
    </message>
    <message>
        <source>mark parity</source>
        <translation>标记校验</translation>
    </message>
    <message>
        <source>space parity</source>
        <translation>空格校验</translation>
    </message>
    <message>
        <source>parity code %1</source>
        <translation>校验代码 %1</translation>
    </message>
    <message>
        <source>1 stop bit</source>
        <translation>1 个停止位</translation>
    </message>
    <message>
        <source>2 stop bits</source>
        <translation>2 个停止位</translation>
    </message>
    <message>
        <source>1.5 stop bits</source>
        <translation>1.5 个停止位</translation>
    </message>
    <message>
        <source>stop bit code %1</source>
        <translation>停止位代码 %1</translation>
    </message>
    <message>
        <source>%1 did not answer the setting of its port within %2 ms (is it no RFC 2217 port? A port that passes bytes at its own rate is rtu+tcp://)</source>
        <translation>%1 未在 %2 ms 内回答其端口的设置（它不是 RFC 2217 端口？按端口自身速率转发字节的端口应写作 rtu+tcp://）</translation>
    </message>
    <message>
        <source>%1 does not let its port be set (it refused the telnet COM-PORT option); a port that passes bytes at its own rate is rtu+tcp://</source>
        <translation>%1 不允许设置其端口（它拒绝了 telnet COM-PORT 选项）；按端口自身速率转发字节的端口应写作 rtu+tcp://</translation>
    </message>
    <message>
        <source>%1 instead of %2</source>
        <translation>%1，而非要求的 %2</translation>
    </message>
    <message>
        <source>%1 set its port to %2</source>
        <translation>%1 将其端口设为 %2</translation>
    </message>
    <message>
        <source>%1 has its own rate; only an rfc2217:// port is set by the scan</source>
        <translation>%1 使用其自身的速率；扫描只能设置 rfc2217:// 端口</translation>
    </message>
</context>
<context>
    <name>client::RtuMaster</name>
    <message>
        <source>a frame of station %1</source>
        <translation>站 %1 的帧</translation>
    </message>
    <message>
        <source>a frame of function %1</source>
        <translation>功能码 %1 的帧</translation>
    </message>
    <message>
        <source>%1 data bytes for %2 registers</source>
        <translation>%1 个数据字节，对应 %2 个寄存器</translation>
    </message>
    <message>
        <source>%1 registers instead of %2</source>
        <translation>%1 个寄存器，应为 %2 个</translation>
    </message>
    <message>
        <source>the write&apos;s echo differs</source>
        <translation>写入的回显不一致</translation>
    </message>
    <message>
        <source>%1 bytes that are no complete reply</source>
        <translation>%1 字节，不是完整的回复</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 毫秒</translation>
    </message>
    <message>
        <source>%1 bytes and more</source>
        <translation>%1 字节以上</translation>
    </message>
    <message>
        <source>is a second module at station %1? A second reply to the request before came before this one was sent</source>
        <translation>站 %1 是否还有第二个模块？上一请求的第二个应答在本请求发出之前到达</translation>
    </message>
    <message>
        <source>is a second module at station %1? A second reply ended %2 ms after the first</source>
        <translation>站 %1 是否还有第二个模块？第二个应答在第一个之后 %2 毫秒结束</translation>
    </message>
    <message>
        <source>is a second module at station %1? A second reply to the request before came after this one was sent</source>
        <translation>站 %1 是否还有第二个模块？上一请求的第二个应答在本请求发出之后到达</translation>
    </message>
</context>
<context>
    <name>client::SafeFile</name>
    <message>
        <source>no file name</source>
        <translation>没有文件名</translation>
    </message>
    <message>
        <source>%1 is a link to nothing</source>
        <translation>%1 是指向不存在目标的链接</translation>
    </message>
    <message>
        <source>%1 is a folder, not a file</source>
        <translation>%1 是文件夹，不是文件</translation>
    </message>
    <message>
        <source>%1 is not a regular file (a device, a pipe or a socket); it is left as it is</source>
        <translation>%1 不是普通文件（是设备、管道或套接字），未作改动</translation>
    </message>
    <message>
        <source>the folder of %1 does not exist</source>
        <translation>%1 所在的文件夹不存在</translation>
    </message>
    <message>
        <source>cannot write in the folder of %1: %2</source>
        <translation>无法在 %1 所在的文件夹中写入：%2</translation>
    </message>
    <message>
        <source>cannot write %1: permission denied</source>
        <translation>无法写入 %1：没有权限</translation>
    </message>
    <message>
        <source>the system took no more bytes</source>
        <translation>系统不再接受更多字节</translation>
    </message>
</context>
<context>
    <name>client::Scanner</name>
    <message>
        <source>more than one module answers at address %1</source>
        <translation>地址 %1 上有不止一个模块应答</translation>
    </message>
    <message>
        <source>%1 at %2 %3</source>
        <translation>%1，%2 %3</translation>
    </message>
    <message>
        <source>%1 has no device</source>
        <translation>%1 没有对应的设备</translation>
    </message>
    <message>
        <source>%1: %2 (%3)</source>
        <translation>%1：%2（%3）</translation>
    </message>
    <message>
        <source>%1, address 0</source>
        <translation>%1，地址 0</translation>
    </message>
    <message>
        <source>%1: replies collide; asking each address</source>
        <translation>%1：应答冲突，逐个地址询问</translation>
    </message>
    <message>
        <source>%1, address %2 of %3 to %4</source>
        <translation>%1，地址 %2（%3 到 %4）</translation>
    </message>
    <message>
        <source>%1 of %2 replies damaged</source>
        <translation>%2 个应答中 %1 个损坏</translation>
    </message>
    <message>
        <source>answers late (found with a wait of %1 ms)</source>
        <translation>应答迟到（以 %1 ms 的等待找到）</translation>
    </message>
    <message>
        <source>did not tell its hardware id</source>
        <translation>未回答硬件编号</translation>
    </message>
    <message>
        <source>%1: noise on the line, no reply</source>
        <translation>%1：线路上有干扰，无应答</translation>
    </message>
    <message>
        <source>%1: station %2 answered address 0, but not a read at its own address</source>
        <translation>%1：站 %2 应答了地址 0，但未应答对其自身地址的读取</translation>
    </message>
    <message>
        <source>%1: station %2 answered once, not again</source>
        <translation>%1：站 %2 只应答了一次，再问未应答</translation>
    </message>
    <message>
        <source>%1: listening for late replies</source>
        <translation>%1：等待迟到的应答</translation>
    </message>
    <message>
        <source>%1, address %2 again, with a wait of %3 ms</source>
        <translation>%1，以 %3 ms 的等待再问地址 %2</translation>
    </message>
    <message>
        <source>%1, address %2</source>
        <translation>%1，地址 %2</translation>
    </message>
    <message>
        <source>%1, unit id %2 again, with a wait of %3 ms</source>
        <translation>%1，单元标识 %2 再问一次，等待 %3 ms</translation>
    </message>
    <message>
        <source>%1: answers come within %2 ms; a unit id without answer is waited for %3 ms, so the %4 unit ids left take at most %5 s</source>
        <translation>%1：应答在 %2 ms 内到达；无应答的单元标识等待 %3 ms，其余 %4 个单元标识至多需要 %5 秒</translation>
    </message>
    <message>
        <source>%1: a unit id without a module is answered with exception 0B in %2 ms</source>
        <translation>%1：没有模块的单元标识在 %2 ms 内以异常 0B 应答</translation>
    </message>
    <message>
        <source>answers on unit id %1, but its station address register reads %2 (a gateway that maps unit ids?)</source>
        <translation>在单元标识 %1 上应答，但其站地址寄存器为 %2（网关映射了单元标识？）</translation>
    </message>
    <message>
        <source>%1: a reply came after its wait; asked again with a wait of %2 ms</source>
        <translation>%1：有应答在等待结束后才到；以 %2 ms 的等待再问一次</translation>
    </message>
    <message>
        <source>%1: asking the addresses %2</source>
        <translation>%1：逐一询问地址 %2</translation>
    </message>
    <message>
        <source>%1: %2 unit ids, each waited for %3 ms at most: at most %4 s</source>
        <translation>%1：%2 个单元标识，每个至多等待 %3 ms：至多 %4 秒</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
</context>
<context>
    <name>client::SerialLine</name>
    <message>
        <source>%1 is not a serial device</source>
        <translation>%1 不是串口设备</translation>
    </message>
    <message>
        <source>%1 is not a serial port that can be opened (%2)</source>
        <translation>%1 不是可以打开的串口（%2）</translation>
    </message>
    <message>
        <source>%1, held by %2</source>
        <translation>%1，被 %2 占用</translation>
    </message>
</context>
<context>
    <name>client::SpreadsheetExport</name>
    <message>
        <source>%1 is the recording itself: the export goes into a file of its own</source>
        <translation>%1 就是这个记录本身：导出须写入另一个文件</translation>
    </message>
    <message>
        <source>%1 holds no rows of the module %2</source>
        <translation>%1 中没有模块 %2 的行</translation>
    </message>
</context>
<context>
    <name>client::StrictJson</name>
    <message>
        <source>&quot;%1&quot;: %2</source>
        <translation>“%1”：%2</translation>
    </message>
    <message>
        <source>the file</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>given twice</source>
        <translation>出现了两次</translation>
    </message>
    <message>
        <source>holds the control character U+%1</source>
        <translation>含有控制字符 U+%1</translation>
    </message>
    <message>
        <source>not a JSON file (%1 at byte %2)</source>
        <translation>不是 JSON 文件（第 %2 字节处：%1）</translation>
    </message>
    <message>
        <source>the key holds the control character U+%1</source>
        <translation>键中含有控制字符 U+%1</translation>
    </message>
</context>
<context>
    <name>client::WatchCsv</name>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>it is not a recording of this tool (its first line is not the header)</source>
        <translation>这不是本工具的记录（第一行不是标题行）</translation>
    </message>
    <message>
        <source>no recording is open</source>
        <translation>没有打开的记录</translation>
    </message>
    <message>
        <source>%1: no such file</source>
        <translation>%1：文件不存在</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>larger than %1 MB, too large to read</source>
        <translation>大于 %1 MB，无法读取</translation>
    </message>
    <message>
        <source>not a watch recording: the first line is not &quot;%1&quot;</source>
        <translation>不是监视记录：第一行不是“%1”</translation>
    </message>
    <message>
        <source>not a watch recording: it has no header</source>
        <translation>不是监视记录：没有标题行</translation>
    </message>
    <message>
        <source>%1: not a regular file</source>
        <translation>%1：不是普通文件</translation>
    </message>
</context>
</TS>
